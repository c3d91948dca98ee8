/*
 * Unpacks a zip archive by pairing a libarchive reader with a disk writer and carrying the entries
 * across one by one. An entry's name and type are checked and its permissions and path rewritten
 * before its header reaches the writer; file data follows block by block under one size limit for
 * the whole archive. The first failure throws through fail() and the smart pointers free both
 * handles, but what was already written stays in the destination.
 */
#include "Services/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace Pelmo::Services {

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Pass the handle whose call failed to add libarchive's own message, and none for a check made
// here. The text is copied into the exception before unwinding frees the handle.
[[noreturn]] void fail(const std::string& what, archive* a = nullptr) {
    const char* detail = a ? archive_error_string(a) : nullptr;
    throw std::runtime_error("update archive: " + what +
                             (detail ? std::string(": ") + detail : std::string()));
}

// Refuses what the secure extraction flags do not cover as well: names with empty or "."
// parts and backslashes, which another platform would read as separators.
bool isSafeRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String(".."))
            return false;
        // The last part may be empty because folder entries end in a slash: "lib/" splits into
        // "lib" and "" and passes, while "lib//a" fails at its middle part.
        if ((part.isEmpty() || part == QLatin1String(".")) && i != parts.size() - 1)
            return false;
    }
    return true;
}

// `unpacked` runs on across all entries, so many small files meet the same limit as one large
// file. It counts the bytes really produced, not the sizes stated in the headers.
void copyData(archive* reader, archive* writer, qint64& unpacked) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        // Warnings end the extraction too, as they also differ from ARCHIVE_OK.
        if (status != ARCHIVE_OK)
            fail("cannot read an entry", reader);
        unpacked += qint64(size);
        // Tested before the write, so the block that crosses the limit is not written.
        if (unpacked > UpdateArchive::kMaxUnpackedBytes)
            fail("unpacks to more than the limit");
        if (archive_write_data_block(writer, buffer, size, offset) != ARCHIVE_OK)
            fail("cannot write an entry", writer);
    }
}

} // namespace

void UpdateArchive::extract(const QString& archivePath, const QString& destination) {
    if (!QDir().mkpath(destination))
        fail("cannot create the destination folder");
    // Canonical, so that the symbolic-link check below meets no link of our own above the
    // archive's entries.
    const QString root = QFileInfo(destination).canonicalFilePath();
    // Qt returns an empty path when the folder does not exist; joining names to it would place the
    // entries at the file system's root.
    if (root.isEmpty())
        fail("cannot resolve the destination folder");

    Reader reader(archive_read_new(), &archive_read_free);
    Writer writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer)
        fail("out of memory");
    // Only zip without an outer filter is enabled, so the other formats libarchive knows are not
    // accepted.
    archive_read_support_format_zip(reader.get());
    archive_read_support_filter_none(reader.get());
    // Entry names are checked to be relative below and then joined to the root, so the
    // absolute-path refusal of the library would only refuse the root itself.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);
    const QByteArray encodedPath = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), encodedPath.constData(), 64 * 1024) != ARCHIVE_OK)
        fail("cannot open", reader.get());

    qint64 unpacked = 0;
    int entries = 0;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            fail("cannot read an entry header", reader.get());
        // Counted before the comparison: exactly kMaxEntries entries pass, folders included, and
        // the next one fails.
        if (++entries > kMaxEntries)
            fail("holds too many entries");

        const char* rawName = archive_entry_pathname(entry);
        // A missing name becomes an empty one, which the path check refuses.
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!isSafeRelativePath(name))
            fail("refuses the entry " + name.toStdString());
        const mode_t type = archive_entry_filetype(entry);
        // A hard link can carry the type of a regular file, so the link fields are tested besides
        // the type. Links could lead later entries out of the destination.
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry))
            fail("refuses the special entry " + name.toStdString());

        // Only the owner's bits and the executable bit survive; no set-id bits from outside.
        const mode_t mode = archive_entry_perm(entry);
        // For files, 0750 has the owner's executable bit and becomes 0755, 0640 becomes 0644, and
        // 04755 loses its set-id bit and becomes 0755.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : ((mode & 0100) ? 0755 : 0644));
        const QByteArray target = QFile::encodeName(root + QLatin1Char('/') + name);
        // Must precede the header write, or the entry would land relative to the working
        // directory.
        archive_entry_set_pathname(entry, target.constData());

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            fail("cannot create " + name.toStdString(), writer.get());
        if (type == AE_IFREG)
            copyData(reader.get(), writer.get(), unpacked);
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            fail("cannot finish " + name.toStdString(), writer.get());
    }
    // libarchive may hold back work such as folder times until the close, so errors can still
    // appear here; the deleter would drop them.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail("cannot close the destination", writer.get());
}

} // namespace Pelmo::Services
