#pragma once

#include "Services/Update/UpdateVersion.h"

#include <QByteArray>
#include <QString>

namespace Pelmo::Services {

// The feed's description of its newest release (manifest.json):
//   {"format":1, "version":"1.4.0", "notes":"...", "file":"pelmo-1.4.0-linux-x86_64.zip",
//    "size":41234567, "sha256":"<64 hex digits>"}
// It is trusted only after its detached signature (manifest.json.sig) has been verified.
struct UpdateManifest {
    static constexpr int kFormat = 1;
    static constexpr qint64 kMaxBytes = 64 * 1024;
    static constexpr qint64 kMaxArchiveBytes = 512LL * 1024 * 1024;

    UpdateVersion version;
    QString notes;
    QString file;      // a bare file name beside the manifest
    qint64 size = 0;   // of the archive, in bytes
    QByteArray sha256; // of the archive, 32 raw bytes

    // Throws std::runtime_error (English) for anything malformed: wrong format number, a
    // version that does not parse, a file name with a path in it, a size out of range, a
    // hash that is not 64 hex digits.
    static UpdateManifest parse(const QByteArray& json);

    // A name that stays inside the folder it is joined to.
    static bool isBareFileName(const QString& name);
};

} // namespace Pelmo::Services
