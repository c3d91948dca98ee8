#pragma once

#include "Services/Update/UpdateProgress.h"

#include <QString>

namespace Pelmo::Services {

// What an archive may unpack to: more bytes or entries refuse the whole archive.
struct UpdateArchiveLimits {
    qint64 maxUnpackedBytes = 2LL * 1024 * 1024 * 1024;
    int maxEntries = 20000;
};

// Unpacks a release archive (zip, deflate) into an empty folder. Only regular files and
// folders are accepted: an absolute path, a ".." part, a symbolic or hard link, a device or
// any other special entry fails the whole extraction, as does an archive that unpacks to
// more than the byte or entry limit. Every entry is checked before anything is written, the
// sizes the archive declares included; the bytes actually unpacked are counted as well, so an
// archive whose declarations lie still stops at the limit. Throws std::runtime_error
// (English) on any failure; the folder may then hold part of the archive and is the caller's
// to remove. Blocking: a large archive takes seconds, so keep it off the UI thread.
struct UpdateArchive {
    static constexpr qint64 kMaxUnpackedBytes = UpdateArchiveLimits{}.maxUnpackedBytes;
    static constexpr int kMaxEntries = UpdateArchiveLimits{}.maxEntries;

    static void extract(const QString& archivePath, const QString& destination,
                        const UpdateArchiveLimits& limits = {}, const UpdateProgressCallback& progress = {});
};

} // namespace Pelmo::Services
