#pragma once

#include <QString>

namespace Pelmo::Services {

// Unpacks a release archive (zip, deflate) into an empty folder. Only regular files and
// folders are accepted: an absolute path, a ".." part, a symbolic or hard link, a device or
// any other special entry fails the whole extraction, as does an archive that unpacks to
// more than the byte or entry limit. Throws std::runtime_error (English) on any failure;
// the folder may then hold part of the archive and is the caller's to remove.
struct UpdateArchive {
    static constexpr qint64 kMaxUnpackedBytes = 2LL * 1024 * 1024 * 1024;
    static constexpr int kMaxEntries = 20000;

    static void extract(const QString& archivePath, const QString& destination);
};

} // namespace Pelmo::Services
