#pragma once

#include "Platform/InstallLayout.h"
#include "Services/Update/UpdateRestarter.h"
#include "Services/Update/UpdateVersion.h"
#include "Services/Update/UpdaterStartup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Pelmo::Services {

// The start-up duties of our own update layer. An argument "--pelmo-hook=<name>" comes from
// our installer, which runs the program once at install and removal: nothing more is to be
// done and the process ends with 0. An installed copy first rolls back a release that was
// made active but never confirmed its start (when this process runs that release, the
// previous one is started in its place). It then finds a downloaded release waiting, checks
// it again from scratch (signature, newer than itself, size and hash), applies it and starts
// it in its place; a release that fails any check is deleted, and this copy starts as usual.
// The start an update waits on only takes its confirmation value and changes nothing.
class UpdaterStartupLinux final : public UpdaterStartup {
public:
    static constexpr const char* kHookArgument = "--pelmo-hook=";

    struct Options {
        QString executablePath;                      // empty: /proc/self/exe
        std::optional<UpdateVersion> runningVersion; // empty: the build's version
        std::function<QByteArray()> publicKey;       // empty: from the installation's configuration
        std::shared_ptr<UpdateRestarter> restarter;  // empty: UpdateRestarter::current()
        std::function<void(int)> exit;               // empty: flushes the log and ends the process
        // Replaces this process with `program` and `arguments`; empty: execv. Returns only
        // on failure.
        std::function<void(const QString& program, const QStringList& arguments)> relaunch;
    };

    UpdaterStartupLinux();
    explicit UpdaterStartupLinux(Options options);

    void handleInstallerHook(const QStringList& arguments) override;
    void run(const QStringList& arguments, bool applyDownloadedUpdate) override;

private:
    void rollBackUnconfirmed(const Platform::InstallLayout& layout, const QStringList& arguments);
    void applyPending(const Platform::InstallLayout& layout, const QStringList& arguments);

    Options options_;
};

} // namespace Pelmo::Services
