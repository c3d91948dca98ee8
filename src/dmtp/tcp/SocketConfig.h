#pragma once

#include "dmtp/actor/DmtpOption.h"
#include "dmtp/codec/frame/AdapterOption.h"
#include "dmtp/tcp/IPHost.h"

#include <functional>
#include <memory>
#include <optional>

namespace spdlog {
class logger;
}

namespace pelmo::dmtp {

class IDmtpRouteService;
class PluginManager;

// The services a connection takes from its configuration.
struct DmtpServices {
    // The connection's logger; the default logger when the configuration sets none.
    std::shared_ptr<spdlog::logger> Logger;
    std::shared_ptr<IDmtpRouteService> RouteService;
};

// The configuration of one client connection.
class SocketConfig {
public:
    std::optional<IPHost> RemoteIPHost;
    dmtp::DmtpOption DmtpOption;
    std::optional<dmtp::AdapterOption> AdapterOption;
    // Receive buffer size in bytes.
    int ReceiveBufferSize = 64 * 1024;
    std::function<void(DmtpServices&)> ConfigureContainer;
    std::function<void(PluginManager&)> ConfigurePlugins;
};

struct SocketConfigExtension {
    // Stores the address. No TLS transport is built, so an address whose scheme asks for
    // one (https, wss, ssl, tls) is refused with NotSupported.
    static SocketConfig& SetRemoteIPHost(SocketConfig& config, IPHost host);
};

struct DmtpConfigExtension {
    static SocketConfig& SetDmtpOption(SocketConfig& config, DmtpOption option);
};

} // namespace pelmo::dmtp
