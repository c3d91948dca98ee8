#pragma once

#include "Services/UpdateRestarter.h"
#include "Services/UpdateVersion.h"
#include "Services/UpdaterStartup.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Pelmo::Services {

// The start-up duties of our own update layer. An argument "--pelmo-hook=<name>" comes from
// our installer, which runs the program once at install and removal: nothing more is to be
// done and the process ends with 0. An installed copy that finds a downloaded release waiting
// checks it again from scratch (signature, newer than itself, size and hash), applies it and
// starts it in its place; a release that fails any check is deleted, and this copy starts as
// usual.
class UpdaterStartupLinux final : public UpdaterStartup {
public:
    static constexpr const char* kHookArgument = "--pelmo-hook=";

    struct Options {
        QString executablePath;                      // empty: /proc/self/exe
        std::optional<UpdateVersion> runningVersion; // empty: the build's version
        std::function<QByteArray()> publicKey;       // empty: from the installation's configuration
        std::shared_ptr<UpdateRestarter> restarter;  // empty: UpdateRestarter::current()
        std::function<void(int)> exit;               // empty: flushes the log and ends the process
    };

    UpdaterStartupLinux();
    explicit UpdaterStartupLinux(Options options);

    void run(const QStringList& arguments, bool applyDownloadedUpdate) override;

private:
    void applyPending(const QStringList& arguments);

    Options options_;
};

} // namespace Pelmo::Services
