/*
 * Frames outgoing messages for the actor, closes it, and passes its events to the owner's hooks.
 * Text sends go through SendAsync, which builds header and body into one block and hands it to
 * TransportSendAsync. SendAsync throws on failure, while CloseAsync and SendCloseAsync report
 * errors as a Result. Event hooks that are not installed are skipped, but a missing transport hook
 * is an error.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/texts/Resources.h"

#include <limits>

namespace pelmo::dmtp {

asio::awaitable<void> DmtpActor::SendAsync(std::uint16_t flag, std::span<const std::uint8_t> body) {
    // Leaves room for the header, so neither the narrowing to int32 nor the addition below can
    // overflow.
    if (body.size() >
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - DmtpMessage::HeaderLength)) {
        throw ValueMoreThanError("Length", static_cast<long long>(body.size()),
                                 std::numeric_limits<std::int32_t>::max() - DmtpMessage::HeaderLength);
    }
    auto send = Hooks().TransportSendAsync;
    if (!send) {
        throw NotConnectedError();
    }
    // The block goes back to the pool when this frame ends, whether or not the send failed.
    ByteBlock frame(static_cast<std::int32_t>(body.size()) + DmtpMessage::HeaderLength);
    DmtpMessage::WriteFrame(frame, flag, body);
    co_await send(*this, frame.Memory());
    // Skipped when the transport throws.
    Touch();
}

asio::awaitable<void> DmtpActor::SendStringAsync(std::uint16_t flag, std::string text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The text is a by-value parameter held in this coroutine's frame, so the span stays valid
    // until the send completes.
    co_await SendAsync(flag, std::span<const std::uint8_t>(bytes, text.size()));
}

asio::awaitable<void> DmtpActor::OnClosed(bool manual, std::optional<std::string> message) {
    // Only a call for which GoOffline returns true goes on to the hook.
    if (!GoOffline()) {
        co_return;
    }
    auto closed = Hooks().Closed;
    // A manual close does not raise Closed, so the message given to CloseAsync goes no further
    // than here.
    if (!manual && closed) {
        co_await closed(*this, std::move(message));
    }
}

asio::awaitable<Result> DmtpActor::CloseAsync(std::optional<std::string> message) {
    try {
        co_await OnClosed(true, std::move(message));
    } catch (const std::exception& e) {
        co_return Result::FromMessage(e.what());
    }
    co_return Result::Success();
}

asio::awaitable<Result> DmtpActor::SendCloseAsync(std::optional<std::string> message) {
    if (!Online()) {
        co_return Result{ResultCode::Failure, SocketText(SocketResource::ClientNotConnected)};
    }
    std::exception_ptr error;
    try {
        // Only sends the Close frame; the actor is not taken offline here. An absent message goes
        // out as an empty body.
        co_await SendStringAsync(Close, message.value_or(std::string()));
    } catch (...) {
        error = std::current_exception();
    }
    co_return error ? Result::FromException(error) : Result::Success();
}

asio::awaitable<void> DmtpActor::OnHandshaking(DmtpVerifyEventArgs& e) {
    if (auto hook = Hooks().Handshaking) {
        co_await hook(*this, e);
    }
}

asio::awaitable<void> DmtpActor::OnHandshaked(DmtpVerifyEventArgs& e) {
    if (auto hook = Hooks().Handshaked) {
        co_await hook(*this, e);
    }
}

asio::awaitable<void> DmtpActor::OnIdChanged(IdChangedEventArgs& e) {
    if (auto hook = Hooks().IdChanged) {
        co_await hook(*this, e);
    }
}

asio::awaitable<void> DmtpActor::OnCreatedChannel(CreateChannelEventArgs& e) {
    if (auto hook = Hooks().CreatedChannel) {
        co_await hook(*this, e);
    }
}

} // namespace pelmo::dmtp
