/*
 * Assembles the configuration of a printer connection, and judges or ends a link that exists.
 * build() sets the address and the handshake options at once, but stores the container and plugin
 * setup in the config as callbacks. The plugin callback connects MyFilePlugin's events to the
 * caller's handlers and gives the reconnection plugin check() as its test of the link. close()
 * stands apart, for a caller about to dispose the link.
 */
#include "PrinterLinks/PrinterLinkConfig.h"

#include "PrinterLinks/DmtpLogger.h"
#include "PrinterLinks/FileReceivedPluginEventArgs.h"
#include "PrinterLinks/MyFilePlugin.h"
#include "Services/AppConfig.h"
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/async/Timeout.h"
#include "dmtp/files/transfer/DmtpFileTransferFeature.h"
#include "dmtp/link/DmtpPluginManagerExtension.h"
#include "dmtp/tcp/SocketConfig.h"
#include "dmtp/tcp/TcpDmtpClient.h"

namespace Pelmo::PrinterLinks {

namespace {

using namespace pelmo::dmtp;

// The delegates are plain lambdas that start these coroutines, whose arguments are copies:
// a coroutine lambda's captures would die with the lambda object.
asio::awaitable<void> fileReceived(PrinterLinkHandlers handlers, FileReceivedPluginEventArgs& e) {
    // The event is a reference, so the raiser has to await this coroutine before its event goes
    // away.
    if (handlers.onFileReceived)
        handlers.onFileReceived(e);
    // The last word on a received file: the chain ends here.
    co_return;
}

asio::awaitable<void> messageReceived(PrinterLinkHandlers handlers, DmtpMessageEventArgs& e) {
    // A message without a body string reaches the handler as an empty text.
    if (handlers.onReceivedText)
        handlers.onReceivedText(e.DmtpMessage.GetBodyString().value_or(std::string()));
    co_await e.InvokeNext();
}

std::string installationToken() {
    const auto& config = Services::AppConfig::current();
    return config ? config->dmtpVerifyToken.toStdString() : std::string();
}

} // namespace

std::shared_ptr<spdlog::logger> PrinterLinkConfig::loggerOf(const PrinterLinkSettings& settings) {
    return settings.logger ? settings.logger : DmtpLogger::process();
}

std::shared_ptr<SocketConfig> PrinterLinkConfig::build(const std::string& userId, const std::string& userName,
                                                       const std::string& host,
                                                       const PrinterLinkSettings& settings,
                                                       PrinterLinkHandlers handlers) {
    auto config = std::make_shared<SocketConfig>();
    SocketConfigExtension::SetRemoteIPHost(*config, IPHost(host + ":" + std::to_string(settings.port)));

    DmtpOption option;
    // A token in the settings wins; the installation's is read only when none is set there.
    option.VerifyToken = settings.verifyToken ? *settings.verifyToken : installationToken();
    option.VerifyTimeout = std::chrono::seconds(3);
    option.Metadata = Metadata{{"mrva", "a"}, {"UserId", userId}, {"UserName", userName}};
    DmtpConfigExtension::SetDmtpOption(*config, std::move(option));

    auto logger = loggerOf(settings);
    // The callbacks are stored in the config, which outlives this call, so they capture copies and
    // no references.
    config->ConfigureContainer = [logger](DmtpServices& services) { services.Logger = logger; };
    config->ConfigurePlugins = [logger, settings, handlers](PluginManager& manager) {
        manager.Emplace<DmtpFileTransferFeature>();

        auto files = manager.Emplace<MyFilePlugin>(logger, settings.filePlugin);
        if (handlers.onFilePluginComplete)
            files->SubscribeOnLog(handlers.onFilePluginComplete);
        // The key has to be MyFilePlugin, the class under which OnDmtpFileTransferred() raises the
        // event; under another key the handler would not be called.
        manager.Add<MyFilePlugin>(
            [handlers](FileReceivedPluginEventArgs& e) { return fileReceived(handlers, e); });
        manager.Add<IDmtpReceivedPlugin>(
            [handlers](DmtpMessageEventArgs& e) { return messageReceived(handlers, e); });

        auto heartbeat = DmtpPluginManagerExtension::UseDmtpHeartbeat(manager);
        heartbeat->Tick.store(settings.heartbeatTick);
        heartbeat->MaxFailCount.store(settings.heartbeatMaxFailCount);

        auto reconnection = DmtpPluginManagerExtension::UseDmtpReconnection<TcpDmtpClient>(manager);
        reconnection->UsePolling(settings.pollingInterval);
        // check() takes its settings by value, so the running coroutine has its own copy and does
        // not depend on this lambda's lifetime.
        reconnection->SetActionForCheck([settings](std::shared_ptr<TcpDmtpClient> client, std::int32_t) {
            return check(std::move(client), settings);
        });
    };
    return config;
}

asio::awaitable<LinkCheckResult> PrinterLinkConfig::check(std::shared_ptr<TcpDmtpClient> client,
                                                          PrinterLinkSettings settings) {
    const auto actor = client ? client->GetDmtpActor() : nullptr;
    // An answered ping settles the matter at once. Silence does not prove a dead link: with
    // deadAfter at 30 s, one last active 10 s ago gets the default result, while one at exactly 30
    // s counts as dead.
    if (actor && co_await actor->PingAsync(settings.checkPingTimeout))
        co_return LinkCheckResult{.Conclusive = true, .Alive = true};
    // Read after the ping, so the time spent waiting for it counts toward deadAfter.
    const auto now = settings.utcNow ? settings.utcNow() : std::chrono::system_clock::now();
    if (!client || now - ClientExtension::GetLastActiveTime(*client) >= settings.deadAfter)
        co_return LinkCheckResult{.Conclusive = true, .Alive = false};
    co_return LinkCheckResult{};
}

} // namespace Pelmo::PrinterLinks

namespace Pelmo::PrinterLinks {

asio::awaitable<bool> PrinterLinkConfig::close(std::shared_ptr<pelmo::dmtp::TcpDmtpClient> client,
                                               std::string reason) {
    if (!client)
        co_return false;
    bool closed = false;
    try {
        // A link whose peer stopped reading could hold the Close frame: the caller disposes
        // the link after this in any case.
        co_await pelmo::dmtp::WithTimeout(client->CloseAsync(std::move(reason)), std::chrono::seconds(3));
        // Reached only when the awaited close did not throw; an exception is swallowed, so the
        // caller gets false and can go on to dispose the link.
        closed = true;
    } catch (...) {
    }
    co_return closed;
}

} // namespace Pelmo::PrinterLinks
