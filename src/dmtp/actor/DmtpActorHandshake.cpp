/*
 * Runs both sides of the handshake. The starting side lets a hook adjust the arguments, sends them
 * as JSON and waits in the pool for the answer; the answering side lets its hook permit or refuse,
 * replies, and then goes online or closes. On the starting side a gate holds the receive path, up
 * to a time-out, until the answer is processed, so that the frames behind it find the actor
 * online. Success is announced by a detached notification on both sides.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/codec/texts/Utf8.h"
#include "dmtp/plugins/EventArgs.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace pelmo::dmtp {

namespace {

// Gives the exception its own copy, independent of the answer; absent metadata stays null.
std::shared_ptr<const Metadata> CopyOf(const std::optional<Metadata>& metadata) {
    return metadata ? std::make_shared<const Metadata>(*metadata) : nullptr;
}

// Runs detached: holds the actor and its arguments, and swallows every failure.
asio::awaitable<void> NotifyHandshaked(std::shared_ptr<DmtpActor> actor,
                                       std::shared_ptr<DmtpVerifyEventArgs> e) {
    try {
        co_await actor->OnHandshaked(*e);
    } catch (...) {
    }
}

} // namespace

void DmtpActor::StartHandshakedNotification(std::shared_ptr<DmtpVerifyEventArgs> e) {
    asio::co_spawn(executor_, NotifyHandshaked(shared_from_this(), std::move(e)), asio::detached);
}

asio::awaitable<void> DmtpActor::HandshakeAsync(std::optional<std::string> verifyToken,
                                                std::optional<std::string> id,
                                                std::chrono::milliseconds timeout,
                                                std::optional<Metadata> metadata,
                                                CancellationToken cancellation) {
    // An actor that is already online returns without a second handshake and without an error.
    if (Online()) {
        co_return;
    }
    // Keeps the actor alive across the awaits, even if its owner lets go of it meanwhile.
    auto self = shared_from_this();
    DmtpVerifyEventArgs args;
    args.Token = std::move(verifyToken);
    args.Id = std::move(id);
    args.Metadata = std::move(metadata);
    // Must happen before the request leaves: a gate left open by an earlier handshake would let
    // the next frames through too soon.
    handshakeGate_.Reset();
    co_await OnHandshaking(args);

    // Filled after the hook, which may have replaced any of the three values.
    auto request = std::make_shared<WaitVerify>();
    request->Token = args.Token;
    request->Id = args.Id;
    request->Metadata = args.Metadata;
    // Registered before the send, so that even an immediate answer finds its waiter.
    auto waiter = waitHandlePool_.GetWaitDataAsync(request);
    const auto sign = request->Sign;
    waiter->SetCancellationToken(cancellation);

    std::exception_ptr error;
    auto status = WaitDataStatus::Default;
    // A failure is held back until the waiter has left the pool; otherwise a failed send would
    // leave it registered.
    try {
        co_await SendJsonObjectAsync(HandshakeRequest, *request);
        status = co_await waiter->WaitAsync(timeout);
    } catch (...) {
        error = std::current_exception();
    }
    const auto answer = std::dynamic_pointer_cast<WaitVerify>(waiter->Data());
    waitHandlePool_.Destroy(sign);
    if (error) {
        std::rethrow_exception(error);
    }

    if (status == WaitDataStatus::Overtime) {
        throw TimeoutError(DmtpStatusExtension::GetDescription(DmtpStatus::Overtime));
    }
    // Covers a cancelled wait, data of another type, and data that is still the request itself,
    // which is no answer.
    if (status != WaitDataStatus::SetRunning || !answer || answer == request) {
        throw OperationCanceled("The operation was canceled.");
    }
    if (answer->Status != DmtpStatusExtension::ToValue(DmtpStatus::Success)) {
        // A refusal opens the gate as well, or the receive path would sit out the whole
        // HandshakeGateTimeout, 5000 ms by default.
        handshakeGate_.Set();
        throw TokenVerifyException(answer->Message.value_or(std::string()), CopyOf(answer->Metadata));
    }
    // The id is set before the online flag, so whoever sees the actor online also finds its id.
    SetId(answer->Id);
    online_.store(true);
    auto handshaked = std::make_shared<DmtpVerifyEventArgs>();
    handshaked->Token = answer->Token;
    handshaked->Id = answer->Id;
    handshaked->Metadata = answer->Metadata;
    // Detached, so a slow hook does not keep the gate shut.
    StartHandshakedNotification(std::move(handshaked));
    handshakeGate_.Set();
}

asio::awaitable<void> DmtpActor::OnHandshakeResponse(DmtpMessage& message) {
    // A body that cannot be parsed throws here, before any waiter is woken, and ends in
    // DispatchGuarded's log.
    std::shared_ptr<WaitVerify> answer = ResolveJsonObject<WaitVerify>(message.GetBodyString().value_or(""));
    // Only an answer that woke a running handshake holds the receive path back; a late or
    // unsolicited one would otherwise stall every following frame (pings included).
    if (waitHandlePool_.SetRun(answer)) {
        co_await handshakeGate_.WaitAsync(HandshakeGateTimeout);
    }
}

asio::awaitable<void> DmtpActor::OnHandshakeRequest(DmtpMessage& message) {
    std::optional<std::string> failure;
    try {
        co_await AnswerHandshakeRequest(message);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // C++ forbids co_await inside a catch block, so the error is carried out as text and the close
    // happens here.
    if (failure) {
        LogDispatchError(HandshakeRequest, *failure);
        co_await OnClosed(false, failure);
    }
}

asio::awaitable<void> DmtpActor::AnswerHandshakeRequest(DmtpMessage& message) {
    // This object is reused as the answer, so fields not overwritten below, such as the sign, go
    // back as they came.
    auto body = ResolveJsonObject<WaitVerify>(message.GetBodyString().value_or(""));
    auto args = std::make_shared<DmtpVerifyEventArgs>();
    args->Token = body->Token;
    args->Metadata = body->Metadata;
    args->Id = body->Id;
    co_await OnHandshaking(*args);

    // A missing or blank id leaves the current one in place. The change hook runs before SetId, so
    // if it throws, the old id stays.
    if (args->Id && !IsNullOrWhiteSpace(*args->Id)) {
        IdChangedEventArgs changed(Id(), args->Id);
        co_await OnIdChanged(changed);
        SetId(args->Id);
    }
    const auto success = DmtpStatusExtension::GetDescription(DmtpStatus::Success);
    if (args->IsPermitted) {
        // Reports the id now in force, which may differ from the one the peer asked for.
        body->Id = Id();
        body->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
        body->Metadata = args->Metadata;
        body->Message = args->Message ? args->Message : std::optional<std::string>(success);
        co_await SendJsonObjectAsync(HandshakeResponse, *body);
        // Set only after the response has been sent: a failed send throws and skips both this and
        // the notification.
        online_.store(true);
        if (!args->Message) {
            args->Message = success;
        }
        StartHandshakedNotification(args);
        co_return;
    }
    body->Status = 2;
    body->Metadata = args->Metadata;
    body->Message =
        DmtpStatusExtension::GetDescription(DmtpStatus::RemoteRefuse, {args->Message.value_or("")});
    // Sent before the close, so that the peer can learn the reason for the refusal.
    co_await SendJsonObjectAsync(HandshakeResponse, *body);
    co_await OnClosed(false, args->Message);
}

} // namespace pelmo::dmtp
