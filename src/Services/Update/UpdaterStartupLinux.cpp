/*
 * Carries out the start-up duties in a fixed order: hook arguments, the confirmation value,
 * rollback, pruning and last a waiting download. A hook, a start that an update waits on and a
 * copy outside an installation all return before the folder duties. Exit, relaunch and restart go
 * through the options; the constructor fills the empty ones except the restarter, which is looked
 * up when needed. Exceptions from the rollback, the install or the return to the previous release
 * are logged and go no further, so this copy can still start.
 */
#include "Services/Update/UpdaterStartupLinux.h"

#include "Logging/LogError.h"
#include "Platform/InstallLayout.h"
#include "Services/AppConfig.h"
#include "Services/Update/PendingUpdate.h"
#include "Services/Update/UnconfirmedRelease.h"
#include "Services/Update/UpdateConfirmation.h"
#include "Services/Update/WebFeedUpdateManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace Pelmo::Services {

namespace {

// The kernel's link names the running binary, and resolving it gives the real path even when the
// program was started through a symbolic link.
QString runningExecutable() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The key of the installation this copy runs from; the start-up comes before the
// application object, so the configuration is found without it.
QByteArray installedPublicKey(const QString& executablePath) {
    QString path = qEnvironmentVariable("PELMO_CONFIG");
    // Without the variable the configuration is expected beside the executable; if it does not
    // load, the key is empty.
    if (path.isEmpty())
        path = QFileInfo(executablePath).dir().filePath(QStringLiteral("pelmo.json"));
    const auto result = AppConfig::load(path);
    return result.config ? result.config->updatePublicKey.toLatin1() : QByteArray();
}

void execute(const QString& program, const QStringList& arguments) {
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    // argv borrows the buffers of `encoded`, which must therefore stay alive until execv; the null
    // pointer at the end closes the list.
    std::vector<char*> argv;
    for (QByteArray& item : encoded)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    // execv runs no destructors or exit handlers, so log lines still in the buffer would be lost
    // without this flush.
    spdlog::default_logger()->flush();
    // The single-instance lock is close-on-exec: the program that follows takes it afresh.
    ::execv(argv.front(), argv.data());
}

} // namespace

UpdaterStartupLinux::UpdaterStartupLinux() : UpdaterStartupLinux(Options{}) {}

UpdaterStartupLinux::UpdaterStartupLinux(Options options) : options_(std::move(options)) {
    // Filled first, because the default key lookup below copies this path.
    if (options_.executablePath.isEmpty())
        options_.executablePath = runningExecutable();
    if (!options_.runningVersion)
        options_.runningVersion = WebFeedUpdateManager::buildVersion();
    // A function and not a value: the configuration is read only when a waiting update is about to
    // be checked.
    if (!options_.publicKey)
        options_.publicKey = [path = options_.executablePath] { return installedPublicKey(path); };
    if (!options_.relaunch)
        options_.relaunch = execute;
    if (!options_.exit)
        options_.exit = [](int code) {
            spdlog::default_logger()->flush();
            std::exit(code);
        };
}

void UpdaterStartupLinux::handleInstallerHook(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String(kHookArgument))) {
            spdlog::info("Installer hook {}",
                         argument.mid(qsizetype(std::strlen(kHookArgument))).left(64).toStdString());
            // An exit function given in the options may come back, hence the return after it.
            options_.exit(0);
            return;
        }
    }
}

void UpdaterStartupLinux::run(const QStringList& arguments, bool applyDownloadedUpdate) {
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String(kHookArgument))) {
            handleInstallerHook(arguments);
            return;
        }
    }
    // The start an update waits on: the previous copy still runs from its release folder and
    // decides itself whether to roll back, so nothing here may change the folders.
    if (UpdateConfirmation::takeFromEnvironment())
        return;
    const auto layout = Platform::InstallLayout::locate(options_.executablePath);
    if (!layout)
        return;
    // Comes before applyPending, which reads the active version as the release to fall back to;
    // that must not be the one given up here.
    rollBackUnconfirmed(*layout, arguments);
    layout->prune(QFileInfo(options_.executablePath).dir().dirName());
    if (applyDownloadedUpdate)
        applyPending(*layout, arguments);
}

void UpdaterStartupLinux::rollBackUnconfirmed(const Platform::InstallLayout& layout,
                                              const QStringList& arguments) {
    std::optional<QString> givenUp;
    try {
        givenUp = UnconfirmedRelease::rollBack(layout);
    } catch (...) {
        logError("Unconfirmed release not rolled back");
        return;
    }
    if (!givenUp)
        return;
    spdlog::warn("Release {} never confirmed its start: the previous release is active again",
                 givenUp->toStdString());
    // If 1.5.0 was given up while this process runs from folder 1.4.0, it simply carries on; only
    // a process running from 1.5.0 has to be replaced.
    if (QFileInfo(options_.executablePath).dir().dirName() != *givenUp)
        return;
    // This process is the release given up: the previous one starts in its place.
    options_.relaunch(layout.launcher(), arguments);
    // Reached only when the relaunch failed and came back; the start then continues in this
    // process.
    spdlog::error("Failed to start the previous release");
}

void UpdaterStartupLinux::applyPending(const Platform::InstallLayout& layout, const QStringList& arguments) {
    const auto pending = PendingUpdate::load(layout);
    if (!pending)
        return;

    // Read before the install, which changes the active release.
    const QString previous = layout.activeVersion();
    try {
        const UpdateManifest installed =
            pending->install(layout, options_.publicKey(), *options_.runningVersion);
        // Discarded before the restart, so that the new copy does not find the same download
        // waiting.
        PendingUpdate::discard(layout);
        spdlog::info("Downloaded update {} applied", installed.version.toString().toStdString());
    } catch (...) {
        PendingUpdate::discard(layout);
        logError("Downloaded update refused");
        return;
    }

    const auto restarter = options_.restarter ? options_.restarter : UpdateRestarter::current();
    if (restarter->restart(layout.launcher(), arguments)) {
        // The new copy runs, so the release no longer counts as unconfirmed; a mark left behind
        // could make a later start roll it back.
        UnconfirmedRelease::clear(layout);
        options_.exit(0);
        return;
    }
    spdlog::error("The updated program did not start: the previous release stays active");
    try {
        if (!previous.isEmpty())
            layout.activate(previous);
        // Skipped when activate() throws: the mark then stays, and the next start can try the
        // rollback again.
        UnconfirmedRelease::clear(layout);
    } catch (...) {
        logError("Previous release not restored");
    }
}

} // namespace Pelmo::Services
