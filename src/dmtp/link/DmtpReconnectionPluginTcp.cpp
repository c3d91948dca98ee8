/*
 * Instantiates both reconnection plugin templates for the TCP client.
 */
#include "dmtp/link/DmtpPluginManagerExtension.h"

namespace pelmo::dmtp {

template class ReconnectionPlugin<TcpDmtpClient>;
template class DmtpReconnectionPlugin<TcpDmtpClient>;

} // namespace pelmo::dmtp
