/*
 * Registers a heartbeat plugin on the manager and returns it for further settings.
 */
#include "dmtp/link/DmtpPluginManagerExtension.h"

namespace pelmo::dmtp {

std::shared_ptr<DmtpHeartbeatPlugin> DmtpPluginManagerExtension::UseDmtpHeartbeat(PluginManager& manager) {
    return manager.Emplace<DmtpHeartbeatPlugin>();
}

} // namespace pelmo::dmtp
