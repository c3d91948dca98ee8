#pragma once

#include "Services/Update/UpdateManager.h"
#include "Services/Update/UpdateRestarter.h"
#include "Services/Update/UpdateVersion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace Pelmo::Services {

// Updates from a plain web folder (the README describes its files): manifest.json, its
// detached Ed25519 signature manifest.json.sig and the zip archive the manifest names.
// Nothing is trusted before the signature checks out against the key that came with the
// installation; the archive is checked against the manifest's size and SHA-256 both after
// the download and again right before it is applied. Only a strictly newer release is taken.
// Hashing and unpacking run on the thread pool; the UI thread only awaits them.
class WebFeedUpdateManager final : public UpdateManager {
public:
    struct Settings {
        QUrl feed;              // the platform's feed folder
        QByteArray publicKey;   // base64 of the raw Ed25519 key; empty refuses every update
        QString executablePath; // decides whether this copy is installed, and where
        UpdateVersion runningVersion;
        QStringList arguments; // handed to the new copy
        std::shared_ptr<UpdateRestarter> restarter;
    };

    // The feed folder of this platform under the configured file host.
    static QString feedPath();
    // The version this program was built as.
    static UpdateVersion buildVersion();
    // Configured from AppConfig::current() and this process.
    static std::unique_ptr<UpdateManager> createForThisProcess();

    explicit WebFeedUpdateManager(Settings settings);

    QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() override;
    QCoro::Task<> DownloadUpdatesAsync(UpdateInfo update, UpdateStepProgress progress) override;
    QCoro::Task<> ApplyUpdatesAndRestartAsync(UpdateInfo update, UpdateStepProgress progress) override;

private:
    QUrl fileUrl(const QString& name) const;

    Settings settings_;
    // The last check's verified manifest and signature, exactly as fetched.
    QByteArray manifestBytes_;
    QByteArray signatureBytes_;
    bool downloaded_ = false;
};

} // namespace Pelmo::Services
