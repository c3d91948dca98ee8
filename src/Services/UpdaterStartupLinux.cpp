/*
 * Ends the process on an installer hook argument; otherwise, when allowed, installs a waiting
 * release and hands over to it. The constructor fills most empty options with defaults, so the
 * later steps call them unchecked. A start without a layout or a pending release goes on as usual.
 * A release that was tried is discarded whether it was applied or refused, so the next start does
 * not try it again.
 */
#include "Services/UpdaterStartupLinux.h"

#include "Platform/InstallLayout.h"
#include "Services/AppConfig.h"
#include "Services/LogError.h"
#include "Services/PendingUpdate.h"
#include "Services/WebFeedUpdateManager.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>

namespace Pelmo::Services {

namespace {

QString runningExecutable() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The key of the installation this copy runs from; the start-up comes before the
// application object, so the configuration is found without it.
QByteArray installedPublicKey(const QString& executablePath) {
    QString path = qEnvironmentVariable("PELMO_CONFIG");
    // The variable wins when set; otherwise the configuration is looked up beside the executable.
    if (path.isEmpty())
        path = QFileInfo(executablePath).dir().filePath(QStringLiteral("pelmo.json"));
    const auto result = AppConfig::load(path);
    return result.config ? result.config->updatePublicKey.toLatin1() : QByteArray();
}

} // namespace

UpdaterStartupLinux::UpdaterStartupLinux() : UpdaterStartupLinux(Options{}) {}

UpdaterStartupLinux::UpdaterStartupLinux(Options options) : options_(std::move(options)) {
    // The path is settled first, because the default key lookup below copies it.
    if (options_.executablePath.isEmpty())
        options_.executablePath = runningExecutable();
    if (!options_.runningVersion)
        options_.runningVersion = WebFeedUpdateManager::buildVersion();
    if (!options_.publicKey)
        options_.publicKey = [path = options_.executablePath] { return installedPublicKey(path); };
    if (!options_.exit)
        options_.exit = [](int code) {
            // Flushed here so that the last log lines are written before the process ends.
            spdlog::default_logger()->flush();
            std::exit(code);
        };
}

void UpdaterStartupLinux::run(const QStringList& arguments, bool applyDownloadedUpdate) {
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String(kHookArgument))) {
            spdlog::info("Installer hook {}",
                         argument.mid(qsizetype(std::strlen(kHookArgument))).left(64).toStdString());
            options_.exit(0);
            // Needed when a supplied exit function returns instead of ending the process.
            return;
        }
    }
    if (applyDownloadedUpdate)
        applyPending(arguments);
}

void UpdaterStartupLinux::applyPending(const QStringList& arguments) {
    const auto layout = Platform::InstallLayout::locate(options_.executablePath);
    if (!layout)
        return;
    // The name is the executable's own folder: for /a/1.2.0/app it is "1.2.0".
    layout->prune(QFileInfo(options_.executablePath).dir().dirName());
    const auto pending = PendingUpdate::load(*layout);
    if (!pending)
        return;

    // Read before the install, so that a failed restart can activate the release that was active
    // until now.
    const QString previous = layout->activeVersion();
    try {
        const UpdateManifest installed =
            pending->install(*layout, options_.publicKey(), *options_.runningVersion);
        PendingUpdate::discard(*layout);
        spdlog::info("Downloaded update {} applied", installed.version.toString().toStdString());
    } catch (...) {
        PendingUpdate::discard(*layout);
        logError("Downloaded update refused");
        return;
    }

    // Resolved at the moment of use, so a restarter installed after construction still counts.
    const auto restarter = options_.restarter ? options_.restarter : UpdateRestarter::current();
    if (restarter->restart(layout->launcher(), arguments)) {
        options_.exit(0);
        return;
    }
    spdlog::error("Failed to start the updated program");
    try {
        if (!previous.isEmpty())
            layout->activate(previous);
    } catch (...) {
        logError("Previous release not restored");
    }
}

} // namespace Pelmo::Services
