/*
 * Stores a downloaded update's manifest and signature, and later installs the release they
 * describe. save and load only move bytes; the checks come in install, which verifies the
 * signature, the version and the archive in that order. It then unpacks into a staging folder,
 * renames that into place and activates it. A failure before the rename leaves the active release
 * as it was.
 */
#include "Services/Update/PendingUpdate.h"

#include "Services/Update/Ed25519Signature.h"
#include "Services/Update/FileSha256.h"
#include "Services/Update/UnconfirmedRelease.h"
#include "Services/Update/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace Pelmo::Services {

namespace {

constexpr qint64 kMaxSignatureBytes = 1024;

// QSaveFile writes to a temporary file and replaces the target on commit, so a failed write keeps
// the old content.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot store the pending update: " + file.errorString().toStdString());
}

std::optional<QByteArray> readBounded(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte more than allowed, to tell a file at the limit from a longer one: with
    // 1024, reading 1025 bytes means too long.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

QString updatesFile(const Platform::InstallLayout& layout, const char* name) {
    return layout.updatesDirectory() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

void PendingUpdate::save(const Platform::InstallLayout& layout, const QByteArray& manifest,
                         const QByteArray& signature) {
    if (!QDir().mkpath(layout.updatesDirectory()))
        throw std::runtime_error("cannot create the updates folder");
    // The manifest goes last. If saving stops in between, either there is no manifest and load
    // gives nothing, or an older one meets the new signature and install refuses the pair.
    writeAtomically(updatesFile(layout, kSignatureFile), signature);
    writeAtomically(updatesFile(layout, kManifestFile), manifest);
}

std::optional<PendingUpdate> PendingUpdate::load(const Platform::InstallLayout& layout) {
    auto manifest = readBounded(updatesFile(layout, kManifestFile), UpdateManifest::kMaxBytes);
    auto signature = readBounded(updatesFile(layout, kSignatureFile), kMaxSignatureBytes);
    if (!manifest || !signature)
        return std::nullopt;
    return PendingUpdate{std::move(*manifest), std::move(*signature)};
}

void PendingUpdate::discard(const Platform::InstallLayout& layout) {
    QDir(layout.updatesDirectory()).removeRecursively();
}

UpdateManifest PendingUpdate::install(const Platform::InstallLayout& layout, const QByteArray& publicKey,
                                      const UpdateVersion& running, const UpdateProgressCallback& verifying,
                                      const UpdateProgressCallback& unpacking) const {
    // Checked on the raw bytes before parsing, so no file name, size or hash from an unverified
    // manifest is used.
    if (!Ed25519Signature::verify(manifest, signature, publicKey))
        throw std::runtime_error("update manifest signature is invalid");
    const UpdateManifest parsed = UpdateManifest::parse(manifest);
    if (!(parsed.version > running))
        throw std::runtime_error("update is not newer than the running version");

    const QString archive = layout.updatesDirectory() + QLatin1Char('/') + parsed.file;
    // The size is compared first because it is cheap; on a mismatch the slow hash is not computed.
    if (QFileInfo(archive).size() != parsed.size || FileSha256::of(archive, verifying) != parsed.sha256)
        throw std::runtime_error("update archive does not match its manifest");

    const QString version = parsed.version.toString();
    const QString target = layout.versionDirectory(version);
    // The active folder must not be the target, which is deleted further down. Missing paths both
    // have an empty canonical path and would look equal, hence the exists() test.
    if (QFileInfo(layout.activeLink()).canonicalFilePath() == QFileInfo(target).canonicalFilePath() &&
        QFileInfo(target).exists())
        throw std::runtime_error("update is already the active release");

    // A sibling of the target, so the rename below stays within one folder. Remains of an
    // interrupted attempt are cleared first.
    const QString staging = target + QStringLiteral(".tmp");
    QDir(staging).removeRecursively();
    try {
        UpdateArchive::extract(archive, staging, {}, unpacking);
        const QFileInfo executable(staging + QLatin1Char('/') +
                                   QLatin1String(Platform::InstallLayout::kExecutable));
        // isFile() follows links, so a symbolic link has to be excluded separately.
        if (!executable.isFile() || !executable.isExecutable() || executable.isSymLink())
            throw std::runtime_error("update archive holds no executable");
        // An old copy of this version goes only after the new one has passed the check; the rename
        // would fail on a folder with content.
        QDir(target).removeRecursively();
        if (!QDir().rename(staging, target))
            throw std::runtime_error("cannot move the unpacked update into place");
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    // Read before activate changes which release is active.
    const QString previous = layout.activeVersion();
    // A rollback needs a release to go back to; an installation without one has none.
    if (UpdateVersion::parse(previous))
        UnconfirmedRelease::mark(layout, version, previous);
    try {
        layout.activate(version);
    } catch (...) {
        // Takes the mark back, since the new release did not become active. Its unpacked folder
        // stays, and a later install replaces it.
        UnconfirmedRelease::clear(layout);
        throw;
    }
    return parsed;
}

} // namespace Pelmo::Services
