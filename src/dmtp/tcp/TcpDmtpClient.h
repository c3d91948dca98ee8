#pragma once

#include "dmtp/async/AsyncSemaphore.h"
#include "dmtp/plugins/IConfigObject.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/tcp/DmtpUtility.h"
#include "dmtp/tcp/TcpClientBase.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmo::dmtp {

class CreateChannelEventArgs;
class DmtpActor;
class DmtpMessage;
class DmtpMessageEventArgs;
class DmtpVerifyEventArgs;
class IDmtpRouteService;
class PackageRouterEventArgs;
class PluginManager;

// One DMTP connection over TCP: connect and handshake as one guarded step, the actor's
// frames out through the socket, received bytes through the frame decoder into the actor,
// and the actor's hooks turned into plugin events. Create it with Create(): hooks and
// background work reach it through weak pointers.
class TcpDmtpClient : public TcpClientBase, public IDmtpActorObject, public IConfigObject {
public:
    static std::shared_ptr<TcpDmtpClient> Create() { return std::make_shared<TcpDmtpClient>(); }

    TcpDmtpClient();
    ~TcpDmtpClient() override;

    std::shared_ptr<DmtpActor> GetDmtpActor() const override;
    std::shared_ptr<dmtp::PluginManager> GetPluginManager() const;
    bool Online() const;
    static constexpr std::string_view Protocol() { return DmtpUtility::DmtpName; }

    asio::awaitable<void> SetupAsync(std::shared_ptr<SocketConfig> config);
    // Creates the actor and installs its hooks; SetupAsync calls it.
    void LoadConfig(const SocketConfig& config);
    asio::awaitable<void> ConnectAsync(std::chrono::milliseconds timeout,
                                       CancellationToken cancellation = {});
    asio::awaitable<Result> CloseAsync(std::optional<std::string> message,
                                       CancellationToken cancellation = {});
    // Disposes the actor, the socket and the plugins, once.
    void Dispose();
    // The later of the last receive and the last send.
    TimePoint GetLastActiveTime() const;

    // The actor's hooks.
    asio::awaitable<void> DmtpActorSendAsync(std::span<const std::uint8_t> frame);
    asio::awaitable<void> OnDmtpActorClose(std::optional<std::string> message);

    // The plugin raisers; each does nothing once the arguments are handled.
    asio::awaitable<void> OnDmtpHandshaking(DmtpVerifyEventArgs& e);
    asio::awaitable<void> OnDmtpHandshaked(DmtpVerifyEventArgs& e);
    asio::awaitable<void> OnDmtpCreatedChannel(CreateChannelEventArgs& e);
    asio::awaitable<void> OnDmtpRouting(PackageRouterEventArgs& e);
    asio::awaitable<void> OnDmtpClosing(ClosingEventArgs& e);
    asio::awaitable<void> OnDmtpClosed(ClosedEventArgs& e);

protected:
    void OnTcpConnecting(TcpConnection& connection) override;
    asio::awaitable<bool> OnTcpReceiving(TcpConnection& connection, ByteBlock& chunk) override;
    std::span<std::uint8_t> DirectReceiveBuffer(TcpConnection& connection, std::int32_t step) override;
    std::int32_t PendingBodyMissing(TcpConnection& connection) override;
    asio::awaitable<void> OnTcpReceivedDirect(TcpConnection& connection, std::int32_t count) override;
    asio::awaitable<void> OnTcpClosing(ClosingEventArgs& e) override;
    asio::awaitable<void> OnTcpClosed(std::uint64_t generation, ClosedEventArgs& e) override;

private:
    template <typename TPlugin, typename TArgs> asio::awaitable<void> Raise(TArgs& e);
    asio::awaitable<void> HandleMessage(DmtpMessage& message);
    std::shared_ptr<PluginSender> Sender();
    std::shared_ptr<IDmtpRouteService> RouteService() const;

    AsyncSemaphore connectGate_{1, 1};
    mutable std::mutex stateLock_;
    std::shared_ptr<DmtpActor> actor_;
    std::shared_ptr<dmtp::PluginManager> pluginManager_;
    std::shared_ptr<IDmtpRouteService> routeService_;
    std::atomic<bool> disposeStarted_{false};
};

struct ClientExtension {
    static TcpClientBase::TimePoint GetLastActiveTime(const TcpDmtpClient& client) {
        return client.GetLastActiveTime();
    }
};

} // namespace pelmo::dmtp
