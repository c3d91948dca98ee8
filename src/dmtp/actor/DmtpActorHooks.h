#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pelmo::dmtp {

class DmtpActor;
class DmtpVerifyEventArgs;
class IdChangedEventArgs;
class CreateChannelEventArgs;
class PackageRouterEventArgs;

// The actor's ways out to its owner. Only TransportSendAsync is required. Owners install
// plain lambdas that capture a weak_ptr and return a coroutine of their own: a capturing
// coroutine lambda would lose its captures when the std::function is copied away.
struct DmtpActorHooks {
    std::function<asio::awaitable<void>(DmtpActor&, std::span<const std::uint8_t> frame)> TransportSendAsync;
    std::function<asio::awaitable<void>(DmtpActor&, std::optional<std::string> message)> Closed;
    std::function<asio::awaitable<void>(DmtpActor&, DmtpVerifyEventArgs&)> Handshaking;
    std::function<asio::awaitable<void>(DmtpActor&, DmtpVerifyEventArgs&)> Handshaked;
    std::function<asio::awaitable<void>(DmtpActor&, IdChangedEventArgs&)> IdChanged;
    std::function<asio::awaitable<void>(DmtpActor&, CreateChannelEventArgs&)> CreatedChannel;
    std::function<asio::awaitable<void>(DmtpActor&, PackageRouterEventArgs&)> Routing;
    std::function<asio::awaitable<std::shared_ptr<DmtpActor>>(std::string targetId)> FindDmtpActor;
};

} // namespace pelmo::dmtp
