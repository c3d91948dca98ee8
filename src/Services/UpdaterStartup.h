#pragma once

#include <QStringList>

#include <memory>

namespace Pelmo::Services {

// The update framework's duties at process start: handling its own install and uninstall
// hook arguments (which end the process) and applying an update downloaded earlier.
// Every process passes through it before the single-instance decision.
class UpdaterStartup {
public:
    virtual ~UpdaterStartup() = default;

    virtual void run(const QStringList& arguments, bool applyDownloadedUpdate) = 0;

    // The implementation of this platform.
    static std::unique_ptr<UpdaterStartup> create();
};

} // namespace Pelmo::Services
