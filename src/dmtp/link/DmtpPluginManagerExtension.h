#pragma once

#include "dmtp/link/DmtpHeartbeatPlugin.h"
#include "dmtp/link/DmtpReconnectionPlugin.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <memory>

namespace pelmo::dmtp {

// Creates a feature plugin with its defaults, registers it and hands it back for further
// settings.
struct DmtpPluginManagerExtension {
    static std::shared_ptr<DmtpHeartbeatPlugin> UseDmtpHeartbeat(PluginManager& manager);

    template <class TClient>
    static std::shared_ptr<DmtpReconnectionPlugin<TClient>> UseDmtpReconnection(PluginManager& manager) {
        return manager.Emplace<DmtpReconnectionPlugin<TClient>>();
    }
};

// Built once, in DmtpReconnectionPluginTcp.cpp.
extern template class ReconnectionPlugin<TcpDmtpClient>;
extern template class DmtpReconnectionPlugin<TcpDmtpClient>;

} // namespace pelmo::dmtp
