/*
 * Takes a client from its configuration to an online actor and back down again. SetupAsync must
 * run before ConnectAsync, because it stores the config and, through LoadConfig, creates the actor
 * whose absence makes ConnectAsync throw. ConnectAsync admits one caller at a time, opens a socket
 * only when none is online and then runs the actor's handshake over it. BuildClientAsync chains
 * setup and connect for callers who want the outcome as a value.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/BuildClientResult.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <spdlog/spdlog.h>

namespace pelmo::dmtp {

namespace {

// Gives the permit back on every way out of the scope, co_return and exceptions included. The
// catch is needed because an exception leaving a destructor would end the process.
struct GatePermit {
    AsyncSemaphore& gate;
    ~GatePermit() {
        try {
            gate.Release();
        } catch (...) {
        }
    }
};

} // namespace

asio::awaitable<void> TcpDmtpClient::SetupAsync(std::shared_ptr<SocketConfig> config) {
    if (IsDisposed()) {
        throw ObjectDisposed("TcpDmtpClient", this);
    }
    if (!config) {
        throw ArgumentError(CoreText(CoreResource::ConfigIsNull));
    }
    DmtpServices services;
    if (config->ConfigureContainer) {
        config->ConfigureContainer(services);
    }
    SetLogger(services.Logger ? services.Logger : spdlog::default_logger());
    auto plugins = std::make_shared<dmtp::PluginManager>();
    {
        // The lock covers only the two assignments: no callback and no co_await runs while it is
        // held.
        std::lock_guard guard(stateLock_);
        routeService_ = services.RouteService;
        pluginManager_ = plugins;
    }
    SetConfig(config);
    // Plugins are added before the loaded event is raised below, so they can receive it.
    if (config->ConfigurePlugins) {
        config->ConfigurePlugins(*plugins);
    }
    LoadConfig(*config);
    ConfigEventArgs loaded(config);
    co_await plugins->RaiseAsync<ILoadedConfigPlugin>(
        std::static_pointer_cast<TcpDmtpClient>(shared_from_this()), loaded);
}

asio::awaitable<void> TcpDmtpClient::ConnectAsync(std::chrono::milliseconds timeout,
                                                  CancellationToken cancellation) {
    if (IsDisposed()) {
        throw ObjectDisposed("TcpDmtpClient", this);
    }
    auto self = shared_from_this();
    cancellation.ThrowIfCancellationRequested();
    // Each step is handed the whole timeout, not what is left of it: with 5000 ms, the gate, the
    // connect and the handshake together can outlast 5 s.
    if (!co_await connectGate_.WaitAsync(timeout)) {
        throw TimeoutError();
    }
    GatePermit permit{connectGate_};
    // The wait above does not get the token, so a cancellation during it is noticed here; the
    // throw releases the permit.
    cancellation.ThrowIfCancellationRequested();
    const auto actor = GetDmtpActor();
    if (!actor) {
        throw ArgumentError(CoreText(CoreResource::ConfigIsNull));
    }
    // A caller that queued behind a successful connect ends here, without a second handshake.
    if (actor->Online()) {
        co_return;
    }
    // Must be read before connecting: afterwards a new socket could not be told from a kept one.
    const bool reusesSocket = SocketOnline();
    if (!reusesSocket) {
        co_await TcpConnectAsync(timeout, cancellation);
    }
    const auto option = Config()->DmtpOption;
    std::exception_ptr unanswered;
    std::string reason;
    try {
        co_await actor->HandshakeAsync(option.VerifyToken, option.Id, timeout, option.Metadata, cancellation);
    } catch (const TimeoutError& error) {
        if (!reusesSocket) {
            throw;
        }
        unanswered = std::current_exception();
        reason = error.what();
    }
    // A handshake left unanswered over a socket kept from before (the heartbeat closes only
    // the actor) means the path is likely dead without TCP knowing it yet: drop the socket,
    // not manually, so that the closed plugins reconnect over a fresh one.
    if (unanswered) {
        Abort(false, reason);
        std::rethrow_exception(unanswered);
    }
}

asio::awaitable<Result> TcpDmtpClient::CloseAsync(std::optional<std::string> message, CancellationToken) {
    auto self = shared_from_this();
    // The close message needs the socket, so the socket goes last. Without an actor only the
    // socket is closed.
    if (const auto actor = GetDmtpActor()) {
        co_await actor->SendCloseAsync(message);
        co_await actor->CloseAsync(message);
    }
    co_return co_await TcpCloseAsync(std::move(message));
}

// A failure of setup or connect is returned in Error instead of thrown, with Client set all the
// same; a failed setup skips the connect.
asio::awaitable<BuildClientResult> BuildClientAsync(std::shared_ptr<SocketConfig> config) {
    BuildClientResult result;
    result.Client = TcpDmtpClient::Create();
    try {
        co_await result.Client->SetupAsync(std::move(config));
        co_await result.Client->ConnectAsync(std::chrono::milliseconds(5000));
    } catch (...) {
        result.Error = std::current_exception();
    }
    co_return result;
}

} // namespace pelmo::dmtp
