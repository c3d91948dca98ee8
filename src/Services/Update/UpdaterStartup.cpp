/*
 * Binds the start-up interface to its Linux implementation, built with default options.
 */
#include "Services/Update/UpdaterStartup.h"

#include "Services/Update/UpdaterStartupLinux.h"

namespace Pelmo::Services {

std::unique_ptr<UpdaterStartup> UpdaterStartup::create() {
    return std::make_unique<UpdaterStartupLinux>();
}

} // namespace Pelmo::Services
