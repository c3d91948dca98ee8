/*
 * Builds a client link to a simulator on loopback and blocks until it is connected. ConnectLink
 * puts address, token and metadata into a config whose plugin callback runs AddPlugins, which adds
 * only the parts the settings ask for. Setup is awaited before the connect, and an error from
 * either is rethrown to the caller.
 */
#include "BenchLink.h"

#include "dmtp/link/DmtpPluginManagerExtension.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/SocketConfig.h"

#include <spdlog/spdlog.h>

#include <chrono>

namespace pelmo::bench {

using namespace std::chrono_literals;

namespace {

// The product's intervals: a quiet link is pinged every 3 s and checked every second.
constexpr auto kHeartbeatTick = 3s;
constexpr auto kPollingInterval = 1s;

void AddPlugins(dmtp::PluginManager& manager, const LinkSettings& settings) {
    if (settings.received) {
        // The plugin keeps its own copy of the callback, since settings is only a reference here.
        manager.Add<dmtp::IDmtpReceivedPlugin>(
            [received = settings.received](dmtp::DmtpMessageEventArgs& e) -> asio::awaitable<void> {
                co_await received(e.DmtpMessage);
                // Reached only when the callback's coroutine has finished, so a slow callback
                // delays this step.
                co_await e.InvokeNext();
            });
    }
    if (settings.heartbeat) {
        dmtp::DmtpPluginManagerExtension::UseDmtpHeartbeat(manager)->Tick = kHeartbeatTick;
    }
    if (settings.polling) {
        dmtp::DmtpPluginManagerExtension::UseDmtpReconnection<dmtp::TcpDmtpClient>(manager)->UsePolling(
            kPollingInterval);
    }
}

} // namespace

std::shared_ptr<dmtp::TcpDmtpClient> ConnectLink(const LinkSettings& settings) {
    auto config = std::make_shared<dmtp::SocketConfig>();
    dmtp::SocketConfigExtension::SetRemoteIPHost(*config,
                                                 dmtp::IPHost("127.0.0.1:" + std::to_string(settings.port)));
    dmtp::DmtpOption option;
    option.VerifyToken = kBenchToken;
    option.Metadata = dmtp::Metadata{{"UserId", "7"}};
    dmtp::DmtpConfigExtension::SetDmtpOption(*config, option);
    // Captures the settings by value, so the config does not depend on the caller's object.
    config->ConfigurePlugins = [settings](dmtp::PluginManager& manager) { AddPlugins(manager, settings); };
    auto client = dmtp::TcpDmtpClient::Create();
    Await(client->SetupAsync(config));
    Await(client->ConnectAsync(5000ms));
    return client;
}

void QuietLogs() {
    spdlog::set_level(spdlog::level::warn);
}

} // namespace pelmo::bench
