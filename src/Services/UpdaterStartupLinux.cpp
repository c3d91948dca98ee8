#include "Services/UpdaterStartupLinux.h"

namespace Pelmo::Services {

void UpdaterStartupLinux::run(const QStringList& arguments, bool applyDownloadedUpdate) {
    Q_UNUSED(arguments);
    Q_UNUSED(applyDownloadedUpdate);
}

} // namespace Pelmo::Services
