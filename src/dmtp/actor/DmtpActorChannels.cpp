/*
 * Opens channels at the peer's request and moves their data, on an endpoint that may also route
 * for others. The handlers read the routing header first; on a routing actor, a routed message
 * goes to the target actor with its received bytes, and the rest is decoded only when the message
 * is handled or refused here. Local create requests pass through the channel table under the
 * actor's lock, local data goes to its channel, and create responses wake a waiter in the pool.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/channels/InternalChannel.h"
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/packages/ChannelPackage.h"
#include "dmtp/codec/packages/WaitCreateChannelPackage.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/plugins/EventArgs.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <spdlog/logger.h>

namespace pelmo::dmtp {

namespace {

// The span does not own the bytes, so the message must outlive a send that uses it.
std::span<const std::uint8_t> BodyOf(const DmtpMessage& message) {
    return message.Body ? message.Body->Memory() : std::span<const std::uint8_t>();
}

// The body to read from the start; an empty body reads as too short, like any cut one.
ByteBlock& ReadableBody(DmtpMessage& message, ByteBlock& empty) {
    // The caller supplies the empty block, because a reference to one made here would dangle on
    // return.
    if (!message.Body) {
        return empty;
    }
    message.Body->SetPosition(0);
    return *message.Body;
}

// Runs detached: holds the actor and its arguments, and swallows every failure of the plugins.
asio::awaitable<void> NotifyCreatedChannel(std::shared_ptr<DmtpActor> actor,
                                           std::shared_ptr<CreateChannelEventArgs> e) {
    try {
        co_await actor->OnCreatedChannel(*e);
    } catch (...) {
    }
}

std::uint8_t StatusOf(DmtpStatus status) {
    return DmtpStatusExtension::ToValue(status);
}

} // namespace

void DmtpActor::StartCreatedChannelNotification(std::int32_t channelId, std::shared_ptr<Metadata> metadata) {
    auto e = std::make_shared<CreateChannelEventArgs>();
    e->ChannelId = channelId;
    e->Metadata = std::move(metadata);
    // The coroutine holds its own reference to the actor, so the actor survives until the hook
    // ends. This requires an actor that is owned by a shared_ptr.
    asio::co_spawn(executor_, NotifyCreatedChannel(shared_from_this(), std::move(e)), asio::detached);
}

ChannelTable::Creation DmtpActor::RequestCreateChannel(std::int32_t id, std::optional<std::string> targetId,
                                                       std::shared_ptr<Metadata> metadata) {
    auto created = ChannelTable::Creation::Existed;
    {
        // The disposed check and the creation share one lock. Otherwise Dispose could end the
        // channels between the two and leave the new one behind.
        std::lock_guard guard(lock_);
        if (disposed_.load()) {
            throw ObjectDisposed("DmtpActor", this);
        }
        // The metadata is passed on without a move, since the notification below still needs it.
        created = channels_->TryCreate(id, std::move(targetId), metadata);
    }
    // Runs after the lock is released, and only for a new channel: an existing id or a full table
    // announces nothing.
    if (created == ChannelTable::Creation::Created) {
        StartCreatedChannelNotification(id, std::move(metadata));
    }
    return created;
}

void DmtpActor::QueueChannelPackage(std::unique_ptr<ChannelPackage> package) {
    const auto channel = channels_->Find(package->ChannelId);
    if (!channel) {
        return;
    }
    // The package is moved away here, so the warning below can use only the channel and the
    // limits.
    if (channel->ReceivedData(std::move(package)) != InternalChannel::Received::OverLimit) {
        return;
    }
    if (auto logger = Logger()) {
        const auto limits = channels_->Limits();
        logger->warn("Channel {} holds its limit of {} packages or {} bytes; more of its data is dropped.",
                     channel->Id(), limits.MaxQueuedPackages, limits.MaxQueuedBytes);
    }
}

asio::awaitable<void> DmtpActor::SendChannelPackageAsync(const ChannelPackage& package) {
    // Sized up front for the data plus the reserve; a package without data counts as zero bytes.
    ByteBlock block((package.Data ? package.Data->Length() : 0) + ChannelPackage::WriteReserve);
    package.Package(block);
    // The block lives in this coroutine's frame and so outlasts the awaited send that reads its
    // memory.
    co_await SendAsync(ChannelData, block.Memory());
}

asio::awaitable<void> DmtpActor::OnCreateChannelRequest(DmtpMessage& message) {
    ByteBlock empty;
    auto& body = ReadableBody(message, empty);
    auto request = std::make_shared<WaitCreateChannelPackage>();
    request->UnpackageRouter(body);
    // Without permission to route, a routed request takes the other branch and opens its channel
    // on this actor.
    if (allowRoute_ && request->Route()) {
        // Holds when TryRouteAsync turns the route down; it becomes ClientNotFind when the route
        // is allowed but no target actor is found.
        auto refusal = DmtpStatus::RoutingNotAllowed;
        PackageRouterEventArgs route(RouteType::CreateChannel(), *request);
        if (co_await TryRouteAsync(route)) {
            if (auto target = co_await TryFindDmtpActor(request->TargetId.value_or(""))) {
                // The target's side answers this request, so no response is sent from here.
                co_await target->SendAsync(CreateChannelRequest, BodyOf(message));
                co_return;
            }
            refusal = DmtpStatus::ClientNotFind;
        }
        // The answer is packed from the request object, so the rest of it must be read even for a
        // refusal.
        request->UnpackageBody(body);
        request->Status = StatusOf(refusal);
    } else {
        request->UnpackageBody(body);
        // For a routed request the far end of the channel is the requester, hence SourceId;
        // otherwise the given TargetId is used.
        const auto target = request->Route() ? request->SourceId : request->TargetId;
        // Only a taken id is tried again, and only if the request is marked Random. With id 7 in
        // use, such a request draws a new id and loops until one is free or the table is full,
        // while a fixed request for 7 is answered with ChannelExisted.
        for (;;) {
            const auto created = RequestCreateChannel(request->ChannelId, target, request->Metadata);
            if (created == ChannelTable::Creation::Created) {
                request->Status = StatusOf(DmtpStatus::Success);
                break;
            }
            // A full connection refuses whatever id is tried: no point drawing another.
            if (created == ChannelTable::Creation::Full) {
                request->Status = StatusOf(DmtpStatus::SetChannelFail);
                break;
            }
            request->Status = StatusOf(DmtpStatus::ChannelExisted);
            if (!request->Random) {
                break;
            }
            request->ChannelId = channels_->NewRandomId();
        }
    }
    // A routing actor forwards the response by its TargetId, so the ids are switched before
    // packing.
    request->SwitchId();
    ByteBlock answer;
    request->Package(answer);
    co_await SendAsync(CreateChannelResponse, answer.Memory());
}

asio::awaitable<void> DmtpActor::OnCreateChannelResponse(DmtpMessage& message) {
    ByteBlock empty;
    auto& body = ReadableBody(message, empty);
    auto answer = std::make_shared<WaitCreateChannelPackage>();
    answer->UnpackageRouter(body);
    if (allowRoute_ && answer->Route()) {
        // If the requester is gone, the response is dropped, as nobody is left waiting for it.
        if (auto target = co_await TryFindDmtpActor(answer->TargetId.value_or(""))) {
            co_await target->SendAsync(CreateChannelResponse, BodyOf(message));
        }
        co_return;
    }
    answer->UnpackageBody(body);
    waitHandlePool_.SetRun(std::move(answer));
}

asio::awaitable<void> DmtpActor::OnChannelData(DmtpMessage& message) {
    ByteBlock empty;
    auto& body = ReadableBody(message, empty);
    auto package = std::make_unique<ChannelPackage>();
    package->UnpackageRouter(body);
    if (allowRoute_ && package->Route()) {
        if (auto target = co_await TryFindDmtpActor(package->TargetId.value_or(""))) {
            co_await target->SendAsync(ChannelData, BodyOf(message));
            co_return;
        }
        // The sender learns that the target is gone from an order that ends its channel.
        package->UnpackageBody(body);
        package->Message =
            DmtpStatusExtension::GetDescription(DmtpStatus::ClientNotFind, {package->TargetId.value_or("")});
        package->SwitchId();
        package->RunNow = true;
        package->DataType = static_cast<std::uint8_t>(ChannelDataType::Dispose);
        // Goes back over the connection that the data came from, not to the target.
        co_await SendChannelPackageAsync(*package);
        co_return;
    }
    package->UnpackageBody(body);
    QueueChannelPackage(std::move(package));
}

} // namespace pelmo::dmtp
