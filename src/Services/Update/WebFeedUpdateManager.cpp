/*
 * Updates in three awaited steps that must come in order: the check fetches and verifies the
 * manifest, the download stores the archive it describes, and the last step installs that archive
 * and starts the new copy. The steps share the kept manifest and signature bytes and the
 * downloaded_ flag, which a check that finds a newer release resets. Between download and install
 * the update lies on disk as a PendingUpdate. Failures leave as exceptions, and a failed download
 * or install discards the pending files first.
 */
#include "Services/Update/WebFeedUpdateManager.h"

#include "Platform/InstallLayout.h"
#include "Services/AppConfig.h"
#include "Services/BackgroundWork.h"
#include "Services/Update/Ed25519Signature.h"
#include "Services/Update/FileSha256.h"
#include "Services/Update/PendingUpdate.h"
#include "Services/Update/UnconfirmedRelease.h"
#include "Services/Update/UpdateFeedClient.h"
#include "Services/Update/UpdateManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace Pelmo::Services {

namespace {

// A raw Ed25519 signature takes 64 bytes, or 88 characters in base64, so this limit leaves ample
// room.
constexpr qint64 kMaxSignatureBytes = 1024;

// Progress of one step, carried from the working thread to the awaiting one.
UpdateProgressCallback relayed(QObject* receiver, const UpdateStepProgress& progress, UpdateStep step) {
    // No listener gives an empty callback, so no figures are relayed.
    if (!progress)
        return {};
    // The lambda keeps its own copies, since it is called long after this function has returned.
    return progressTo(receiver, [progress, step](int percent) { progress(step, percent); });
}

// Throws where locate() only returns nothing, so each of the three steps can open with this call
// and refuse a copy that is not installed before it does anything else.
Platform::InstallLayout installationOf(const QString& executablePath) {
    auto layout = Platform::InstallLayout::locate(executablePath);
    if (!layout)
        throw NotInstalledError("the program does not run from an installation");
    return *layout;
}

} // namespace

QString WebFeedUpdateManager::feedPath() {
#ifdef Q_OS_MACOS
    return QStringLiteral("/client/app/pelmo/mac");
#else
    // Never the macOS folder: a package of the other platform must not reach this one.
    return QStringLiteral("/client/app/pelmo/linux");
#endif
}

UpdateVersion WebFeedUpdateManager::buildVersion() {
    return UpdateVersion::parse(QStringLiteral(PELMO_VERSION)).value_or(UpdateVersion{});
}

std::unique_ptr<UpdateManager> WebFeedUpdateManager::createForThisProcess() {
    Settings settings;
    // Without a configuration the feed and the key stay empty, and CheckForUpdatesAsync refuses to
    // go on.
    if (const auto& config = AppConfig::current()) {
        QString host = config->updateFeedHost;
        // feedPath() brings its own leading slash: "host//" is cut to "host" before the two are
        // joined.
        while (host.endsWith(QLatin1Char('/')))
            host.chop(1);
        settings.feed = QUrl(host + feedPath());
        settings.publicKey = config->updatePublicKey.toLatin1();
    }
    settings.executablePath = QCoreApplication::applicationFilePath();
    settings.runningVersion = buildVersion();
    // Drops the program's own name, which the restarter receives separately.
    settings.arguments = QCoreApplication::arguments().mid(1);
    settings.restarter = UpdateRestarter::current();
    return std::make_unique<WebFeedUpdateManager>(std::move(settings));
}

WebFeedUpdateManager::WebFeedUpdateManager(Settings settings) : settings_(std::move(settings)) {}

QUrl WebFeedUpdateManager::fileUrl(const QString& name) const {
    QUrl url = settings_.feed;
    QString path = url.path();
    // Without this slash the last folder and the file name would run together, as in
    // "linuxmanifest.json".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + name);
    return url;
}

QCoro::Task<std::optional<UpdateInfo>> WebFeedUpdateManager::CheckForUpdatesAsync() {
    // Called only for its exception; the layout itself is not needed here.
    installationOf(settings_.executablePath);
    if (!settings_.feed.isValid() || settings_.feed.isEmpty())
        throw std::runtime_error("no update feed configured");
    if (settings_.publicKey.isEmpty())
        throw std::runtime_error("no update key configured");

    QByteArray manifest =
        co_await UpdateFeedClient::fetch(fileUrl(QStringLiteral("manifest.json")), UpdateManifest::kMaxBytes);
    QByteArray signature =
        co_await UpdateFeedClient::fetch(fileUrl(QStringLiteral("manifest.json.sig")), kMaxSignatureBytes);
    // Checked over the raw bytes before parsing, so that unsigned content does not reach the
    // parser.
    if (!Ed25519Signature::verify(manifest, signature, settings_.publicKey))
        throw std::runtime_error("update manifest signature is invalid");
    const UpdateManifest parsed = UpdateManifest::parse(manifest);
    // Equal is not newer: a running 1.4 and a feed offering 1.4.0 end here.
    if (!(parsed.version > settings_.runningVersion))
        co_return std::nullopt;

    manifestBytes_ = std::move(manifest);
    signatureBytes_ = std::move(signature);
    // A download made for an earlier manifest does not count for this one.
    downloaded_ = false;
    co_return UpdateInfo{parsed.version.toString(), parsed.notes};
}

QCoro::Task<> WebFeedUpdateManager::DownloadUpdatesAsync(UpdateInfo update, UpdateStepProgress progress) {
    const Platform::InstallLayout layout = installationOf(settings_.executablePath);
    if (manifestBytes_.isEmpty())
        throw std::runtime_error("no checked update to download");
    const UpdateManifest manifest = UpdateManifest::parse(manifestBytes_);
    // Compares the text and not the parts, so the caller must pass on the version exactly as the
    // check returned it; "1.4" and "1.4.0" differ here.
    if (manifest.version.toString() != update.version)
        throw std::runtime_error("the update to download is not the one checked");

    // A download of an earlier check must not be taken for this one.
    PendingUpdate::discard(layout);
    if (!QDir().mkpath(layout.updatesDirectory()))
        throw std::runtime_error("cannot create the updates folder");
    const QString archive = layout.updatesDirectory() + QLatin1Char('/') + manifest.file;
    // The file keeps its .part name until its hash matches, so an unchecked archive does not stand
    // under the final name.
    const QString partial = archive + QStringLiteral(".part");
    // Lives in the coroutine's frame outside the try block, so it outlasts the hashing that
    // reports to it.
    QObject progressReceiver;
    try {
        co_await UpdateFeedClient::download(fileUrl(manifest.file), partial, manifest.size);
        auto hash = [partial, onProgress = relayed(&progressReceiver, progress, UpdateStep::Verifying)] {
            return FileSha256::of(partial, onProgress);
        };
        auto hashing = runInBackground(std::move(hash));
        const std::optional<QByteArray> digest = co_await std::move(hashing);
        // An empty digest is unequal to every hash, so a file that could not be hashed is refused
        // the same way.
        if (digest != manifest.sha256)
            throw std::runtime_error("update archive does not match its manifest");
        if (!QFile::rename(partial, archive))
            throw std::runtime_error("cannot keep the update download");
        // Saved last, once the checked archive is in place under its final name.
        PendingUpdate::save(layout, manifestBytes_, signatureBytes_);
    } catch (...) {
        PendingUpdate::discard(layout);
        throw;
    }
    downloaded_ = true;
}

QCoro::Task<> WebFeedUpdateManager::ApplyUpdatesAndRestartAsync(UpdateInfo update,
                                                                UpdateStepProgress progress) {
    const Platform::InstallLayout layout = installationOf(settings_.executablePath);
    if (!downloaded_)
        throw std::runtime_error("the update was not downloaded");
    // The flag only tells that this object finished a download; the files may have been removed
    // since.
    const auto pending = PendingUpdate::load(layout);
    if (!pending)
        throw std::runtime_error("the downloaded update is gone");

    // Must be read before the install changes the active release; the failure path below returns
    // to it.
    const QString previous = layout.activeVersion();
    QObject progressReceiver;
    // Everything is captured by value, so the pool thread does not touch this object's members.
    auto install = [waiting = *pending, layout, key = settings_.publicKey, running = settings_.runningVersion,
                    verifying = relayed(&progressReceiver, progress, UpdateStep::Verifying),
                    unpacking = relayed(&progressReceiver, progress, UpdateStep::Unpacking)] {
        return waiting.install(layout, key, running, verifying, unpacking);
    };
    auto installing = runInBackground(std::move(install));
    UpdateManifest installed;
    try {
        installed = co_await std::move(installing);
    } catch (...) {
        PendingUpdate::discard(layout);
        throw;
    }
    // Also needed before the restart: the new copy would otherwise find the files waiting during
    // its own start-up.
    PendingUpdate::discard(layout);
    // The release is already installed at this point, so a difference is only logged.
    if (installed.version.toString() != update.version)
        spdlog::warn("Applied update {} differs from the one checked",
                     installed.version.toString().toStdString());

    if (progress)
        progress(UpdateStep::Starting, 0);
    bool started = false;
    // Without a restarter `started` stays false, and the previous release is activated again as
    // after a failed start.
    if (settings_.restarter) {
        auto restarting = settings_.restarter->restartAsync(layout.launcher(), settings_.arguments);
        started = co_await std::move(restarting);
    }
    if (!started) {
        // The running copy goes on; the next start should find what it knows works.
        if (!previous.isEmpty())
            layout.activate(previous);
        UnconfirmedRelease::clear(layout);
        throw std::runtime_error("the updated program did not start");
    }
    // The process is not ended here; the coroutine returns to its caller while the new copy is
    // running.
    UnconfirmedRelease::clear(layout);
}

} // namespace Pelmo::Services
