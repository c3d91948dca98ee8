/*
 * Joins the socket client to a DmtpActor, which reaches the client through hooks, and gives each
 * socket its frame decoder. LoadConfig builds the actor with its hooks and publishes it; every
 * connect then passes through OnTcpConnecting, and Dispose takes the parts down in order. Actor,
 * plugin manager and route service are read under the state lock and used outside it. The hooks
 * refer to the client weakly, so a late call finds it gone instead of prolonging its life.
 */
#include "dmtp/tcp/TcpDmtpClient.h"

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/actor/IDmtpRouteService.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/frame/DmtpAdapter.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/plugins/PluginManager.h"

#include <algorithm>

namespace pelmo::dmtp {

namespace {

// The hooks hold the client weakly and run member coroutines on a strong reference, so
// neither the actor nor a pending frame keeps a dropped client alive.
asio::awaitable<void> SendThrough(std::weak_ptr<TcpDmtpClient> client, std::span<const std::uint8_t> frame) {
    auto self = client.lock();
    if (!self) {
        // A lost send has to fail for whoever awaits it, whereas the close and event hooks below
        // just finish when the client is gone.
        throw NotConnectedError();
    }
    co_await self->DmtpActorSendAsync(frame);
}

asio::awaitable<void> CloseThrough(std::weak_ptr<TcpDmtpClient> client, std::optional<std::string> message) {
    if (auto self = client.lock()) {
        co_await self->OnDmtpActorClose(std::move(message));
    }
}

template <typename TArgs, typename Member>
asio::awaitable<void> RaiseThrough(std::weak_ptr<TcpDmtpClient> client, TArgs& e, Member member) {
    // The strong reference lasts until the member has finished, even across its suspensions. The
    // arguments are only referenced, so the caller must keep them alive that long.
    if (auto self = client.lock()) {
        co_await ((*self).*member)(e);
    }
}

asio::awaitable<std::shared_ptr<DmtpActor>> FindThrough(std::weak_ptr<IDmtpRouteService> service,
                                                        std::string targetId) {
    if (auto self = service.lock()) {
        co_return co_await self->FindDmtpActor(std::move(targetId));
    }
    co_return nullptr;
}

} // namespace

TcpDmtpClient::TcpDmtpClient() = default;

TcpDmtpClient::~TcpDmtpClient() {
    Dispose();
}

std::shared_ptr<DmtpActor> TcpDmtpClient::GetDmtpActor() const {
    std::lock_guard guard(stateLock_);
    return actor_;
}

std::shared_ptr<PluginManager> TcpDmtpClient::GetPluginManager() const {
    std::lock_guard guard(stateLock_);
    return pluginManager_;
}

bool TcpDmtpClient::Online() const {
    // Asks the actor, not the socket, which SocketOnline answers for. Without an actor, as before
    // LoadConfig, the client is offline.
    const auto actor = GetDmtpActor();
    return actor && actor->Online();
}

std::shared_ptr<IDmtpRouteService> TcpDmtpClient::RouteService() const {
    std::lock_guard guard(stateLock_);
    return routeService_;
}

std::shared_ptr<PluginSender> TcpDmtpClient::Sender() {
    return std::static_pointer_cast<TcpDmtpClient>(shared_from_this());
}

void TcpDmtpClient::LoadConfig(const SocketConfig& config) {
    (void)config;
    // Read once, so that the actor's constructor flag and the FindDmtpActor hook agree on whether
    // there is a route service.
    const auto routeService = RouteService();
    auto actor = std::make_shared<DmtpActor>(routeService != nullptr, DmtpThreadPool::Executor());
    // Needs a client already owned by a shared_ptr; otherwise shared_from_this throws, so a
    // constructor cannot call this.
    const std::weak_ptr<TcpDmtpClient> weak = std::static_pointer_cast<TcpDmtpClient>(shared_from_this());
    DmtpActorHooks hooks;
    // The lambdas are not coroutines themselves: they pass the weak pointer by value to one, whose
    // frame keeps its own copy. The pending work therefore does not depend on the lambda object
    // staying alive.
    hooks.TransportSendAsync = [weak](DmtpActor&, std::span<const std::uint8_t> frame) {
        return SendThrough(weak, frame);
    };
    hooks.Routing = [weak](DmtpActor&, PackageRouterEventArgs& e) {
        return RaiseThrough(weak, e, &TcpDmtpClient::OnDmtpRouting);
    };
    hooks.Handshaking = [weak](DmtpActor&, DmtpVerifyEventArgs& e) {
        return RaiseThrough(weak, e, &TcpDmtpClient::OnDmtpHandshaking);
    };
    hooks.Handshaked = [weak](DmtpActor&, DmtpVerifyEventArgs& e) {
        return RaiseThrough(weak, e, &TcpDmtpClient::OnDmtpHandshaked);
    };
    hooks.Closed = [weak](DmtpActor&, std::optional<std::string> message) {
        return CloseThrough(weak, std::move(message));
    };
    hooks.CreatedChannel = [weak](DmtpActor&, CreateChannelEventArgs& e) {
        return RaiseThrough(weak, e, &TcpDmtpClient::OnDmtpCreatedChannel);
    };
    if (routeService) {
        hooks.FindDmtpActor = [service = std::weak_ptr<IDmtpRouteService>(routeService)](
                                  std::string targetId) { return FindThrough(service, std::move(targetId)); };
    }
    actor->SetHooks(std::move(hooks));
    actor->SetLogger(Logger());
    actor->Client = weak;
    // Published last, so that GetDmtpActor never returns an actor whose hooks or logger are still
    // unset.
    std::lock_guard guard(stateLock_);
    actor_ = std::move(actor);
}

void TcpDmtpClient::OnTcpConnecting(TcpConnection& connection) {
    // A new decoder for each socket, so that half a frame left from the earlier one cannot mix
    // with the new bytes.
    auto adapter = std::make_shared<DmtpAdapter>();
    if (const auto config = Config(); config && config->AdapterOption) {
        adapter->Config(&*config->AdapterOption);
    }
    adapter->SetLogger(Logger());
    adapter->OnLoaded(this);
    connection.Adapter = std::move(adapter);
}

void TcpDmtpClient::Dispose() {
    // The first caller does the work; a later one, such as the destructor after an explicit
    // Dispose, returns at once, even if the first is still busy.
    if (disposeStarted_.exchange(true)) {
        return;
    }
    // Comes first, so that a connect begun during the teardown is refused with ObjectDisposed.
    MarkDisposed();
    if (const auto actor = GetDmtpActor()) {
        // A failing actor must not keep the socket, the plugins and the gate from being released,
        // nor let an exception out of the destructor.
        try {
            actor->Dispose();
        } catch (...) {
        }
    }
    Abort(true, SocketText(SocketResource::DisposeClose));
    if (const auto plugins = GetPluginManager()) {
        plugins->Dispose();
    }
    connectGate_.Dispose();
}

TcpClientBase::TimePoint TcpDmtpClient::GetLastActiveTime() const {
    // The later of the two counts: received at 12:00:05 and sent at 12:00:09 gives 12:00:09. A
    // send counts once it has completed.
    return std::max(LastReceivedTime(), LastSentTime());
}

} // namespace pelmo::dmtp
