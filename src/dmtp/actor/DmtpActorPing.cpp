/*
 * Issues and answers pings, handles id resets, and relays pings between connections. A ping
 * registers a waiter in waitHandlePool_, sends its JSON request and suspends; the response handler
 * later completes that waiter through SetRun. When routing is allowed and a ping is marked for a
 * route, the handlers look up the target actor and forward the received body instead of handling
 * it here. The Routing hook decides whether a request may pass, and the target is this actor
 * itself or whatever the FindDmtpActor hook returns.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/plugins/EventArgs.h"

namespace pelmo::dmtp {

namespace {

std::span<const std::uint8_t> BodyOf(const DmtpMessage& message) {
    return message.Body ? message.Body->Memory() : std::span<const std::uint8_t>();
}

} // namespace

asio::awaitable<bool> DmtpActor::PingAsync(std::chrono::milliseconds timeout) {
    co_return co_await PrivatePingAsync(std::nullopt, timeout);
}

asio::awaitable<bool> DmtpActor::PrivatePingAsync(std::optional<std::string> targetId,
                                                  std::chrono::milliseconds timeout) {
    if (!Online()) {
        co_return false;
    }
    ++pingsStarted_;
    auto self = shared_from_this();
    std::shared_ptr<WaitDataAsync> waiter;
    auto request = std::make_shared<WaitPing>();
    request->SourceId = Id();
    request->TargetId = std::move(targetId);
    bool answered = false;
    try {
        // Registered before the send, so a response that arrives before this coroutine resumes
        // already finds its waiter.
        waiter = waitHandlePool_.GetWaitDataAsync(request);
        co_await SendJsonObjectAsync(PingRequest, *request);
        const auto status = co_await waiter->WaitAsync(timeout);
        const auto answer = std::dynamic_pointer_cast<WaitPing>(waiter->Data());
        // Being woken is not enough: the waiter must hold a WaitPing other than the request
        // itself, and its status must be Success. A ping answered with RoutingNotAllowed or
        // ClientNotFind therefore yields false, just as a time-out does.
        answered = status == WaitDataStatus::SetRunning && answer && answer != request &&
                   answer->Status == DmtpStatusExtension::ToValue(DmtpStatus::Success);
    } catch (...) {
        answered = false;
    }
    // Reached after success, time-out and exception alike, so the pool entry does not outlive the
    // ping. The waiter is null when the registration itself threw.
    if (waiter) {
        waitHandlePool_.Destroy(request->Sign);
    }
    co_return answered;
}

asio::awaitable<void> DmtpActor::OnPingRequest(DmtpMessage& message) {
    auto ping = ResolveJsonObject<WaitPing>(message.GetBodyString().value_or(""));
    if (!allowRoute_ || !ping->Route()) {
        ping->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
        ping->SwitchId();
        co_await SendJsonObjectAsync(PingResponse, *ping);
        co_return;
    }
    PackageRouterEventArgs route(RouteType::Ping(), *ping);
    if (co_await TryRouteAsync(route)) {
        if (auto target = co_await TryFindDmtpActor(ping->TargetId.value_or(""))) {
            // Forwards the body exactly as received, so the target sees the ids and sign the
            // requester wrote.
            co_await target->SendAsync(PingRequest, BodyOf(message));
            co_return;
        }
        ping->Status = DmtpStatusExtension::ToValue(DmtpStatus::ClientNotFind);
    } else {
        ping->Status = DmtpStatusExtension::ToValue(DmtpStatus::RoutingNotAllowed);
    }
    ping->SwitchId();
    co_await SendJsonObjectAsync(PingResponse, *ping);
}

asio::awaitable<void> DmtpActor::OnPingResponse(DmtpMessage& message) {
    std::shared_ptr<WaitPing> ping = ResolveJsonObject<WaitPing>(message.GetBodyString().value_or(""));
    if (!allowRoute_ || !ping->Route()) {
        waitHandlePool_.SetRun(ping);
        co_return;
    }
    // Responses are forwarded without asking the Routing hook. One whose target is not found is
    // dropped, which leaves the requester to its time-out.
    if (auto target = co_await TryFindDmtpActor(ping->TargetId.value_or(""))) {
        co_await target->SendAsync(PingResponse, BodyOf(message));
    }
}

asio::awaitable<void> DmtpActor::OnResetIdRequest(DmtpMessage& message) {
    auto body = ResolveJsonObject<WaitSetId>(message.GetBodyString().value_or(""));
    // Carries the error text out of the catch block, where co_await is not allowed.
    std::optional<std::string> failure;
    try {
        IdChangedEventArgs changed(body->OldId, body->NewId);
        // The hook runs before SetId, so a handler that throws keeps the old id in place and its
        // message goes back to the peer.
        co_await OnIdChanged(changed);
        SetId(body->NewId);
        body->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        // 2 is what the peers read as "refused" on these bodies.
        body->Status = 2;
        body->Message = failure;
    }
    co_await SendJsonObjectAsync(ResetIdResponse, *body);
}

asio::awaitable<void> DmtpActor::OnResetIdResponse(DmtpMessage& message) {
    std::shared_ptr<WaitSetId> body = ResolveJsonObject<WaitSetId>(message.GetBodyString().value_or(""));
    waitHandlePool_.SetRun(body);
    co_return;
}

asio::awaitable<bool> DmtpActor::TryRouteAsync(PackageRouterEventArgs& e) {
    auto routing = Hooks().Routing;
    if (!routing) {
        co_return false;
    }
    bool permitted = false;
    try {
        co_await routing(*this, e);
        permitted = e.IsPermitted;
    } catch (...) {
        // A hook that throws counts as a refusal, like a missing one, even if it had already set
        // IsPermitted.
        permitted = false;
    }
    co_return permitted;
}

asio::awaitable<std::shared_ptr<DmtpActor>> DmtpActor::TryFindDmtpActor(std::string targetId) {
    if (Id() == targetId) {
        co_return shared_from_this();
    }
    auto find = Hooks().FindDmtpActor;
    if (!find) {
        co_return nullptr;
    }
    co_return co_await find(std::move(targetId));
}

} // namespace pelmo::dmtp
