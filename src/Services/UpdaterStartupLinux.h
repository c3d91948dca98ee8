#pragma once

#include "Services/UpdaterStartup.h"

namespace Pelmo::Services {

// No update framework serves Linux builds yet, so no downloaded update can be waiting and
// there are no hook arguments to handle.
class UpdaterStartupLinux final : public UpdaterStartup {
public:
    void run(const QStringList& arguments, bool applyDownloadedUpdate) override;
};

} // namespace Pelmo::Services
