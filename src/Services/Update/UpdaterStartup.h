#pragma once

#include <QStringList>

#include <memory>

namespace Pelmo::Services {

// The update framework's duties at process start: handling its own install and uninstall
// hook arguments (which end the process), and the duties that change the installation's
// folders: rolling back a release that never confirmed its start, pruning and applying an
// update downloaded earlier.
class UpdaterStartup {
public:
    virtual ~UpdaterStartup() = default;

    // Every process, before the single-instance decision: a hook argument ends it at once.
    virtual void handleInstallerHook(const QStringList& arguments) = 0;
    // Only the process that holds the single-instance lock, so that no two processes change
    // the install folders at once: the hook as above, then the folder duties.
    virtual void run(const QStringList& arguments, bool applyDownloadedUpdate) = 0;

    // The implementation of this platform.
    static std::unique_ptr<UpdaterStartup> create();
};

} // namespace Pelmo::Services
