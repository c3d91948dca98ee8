#include "Services/Update/UpdateArchive.h"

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
        if ((part.isEmpty() || part == QLatin1String(".")) && i != parts.size() - 1)
            return false;
    }
    return true;
}

Reader openReader(const QString& archivePath) {
    Reader reader(archive_read_new(), &archive_read_free);
    if (!reader)
        fail("out of memory");
    archive_read_support_format_zip(reader.get());
    archive_read_support_filter_none(reader.get());
    const QByteArray encodedPath = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), encodedPath.constData(), 64 * 1024) != ARCHIVE_OK)
        fail("cannot open", reader.get());
    return reader;
}

// The next entry, checked and counted; null at the end.
archive_entry* nextEntry(archive* reader, int& entries, const UpdateArchiveLimits& limits, QString& name) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF)
        return nullptr;
    if (status != ARCHIVE_OK)
        fail("cannot read an entry header", reader);
    if (++entries > limits.maxEntries)
        fail("holds too many entries");

    const char* rawName = archive_entry_pathname(entry);
    name = rawName ? QString::fromUtf8(rawName) : QString();
    if (!isSafeRelativePath(name))
        fail("refuses the entry " + name.toStdString());
    const mode_t type = archive_entry_filetype(entry);
    if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) ||
        archive_entry_symlink(entry))
        fail("refuses the special entry " + name.toStdString());
    return entry;
}

// Reads every header without unpacking: a bad entry, too many entries or declared sizes
// beyond the limit refuse the archive before a byte is written. Returns the declared total.
qint64 checkDeclarations(const QString& archivePath, const UpdateArchiveLimits& limits) {
    Reader reader = openReader(archivePath);
    qint64 declared = 0;
    int entries = 0;
    QString name;
    while (archive_entry* entry = nextEntry(reader.get(), entries, limits, name)) {
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
            const la_int64_t size = archive_entry_size(entry);
            if (size < 0 || size > limits.maxUnpackedBytes - declared)
                fail("declares more than the limit");
            declared += size;
        }
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            fail("cannot read an entry", reader.get());
    }
    return declared;
}

void copyData(archive* reader, archive* writer, qint64& unpacked, const UpdateArchiveLimits& limits,
              UpdateProgressMeter& meter) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK)
            fail("cannot read an entry", reader);
        unpacked += qint64(size);
        if (unpacked > limits.maxUnpackedBytes)
            fail("unpacks to more than the limit");
        if (archive_write_data_block(writer, buffer, size, offset) != ARCHIVE_OK)
            fail("cannot write an entry", writer);
        meter.advance(unpacked);
    }
}

} // namespace

void UpdateArchive::extract(const QString& archivePath, const QString& destination,
                            const UpdateArchiveLimits& limits, const UpdateProgressCallback& progress) {
    const qint64 declared = checkDeclarations(archivePath, limits);

    if (!QDir().mkpath(destination))
        fail("cannot create the destination folder");
    // Canonical, so that the symbolic-link check below meets no link of our own above the
    // archive's entries.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        fail("cannot resolve the destination folder");

    Reader reader = openReader(archivePath);
    Writer writer(archive_write_disk_new(), &archive_write_free);
    if (!writer)
        fail("out of memory");
    // Entry names are checked to be relative and then joined to the root, so the
    // absolute-path refusal of the library would only refuse the root itself.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);

    UpdateProgressMeter meter(progress, declared);
    meter.advance(0);
    qint64 unpacked = 0;
    int entries = 0;
    QString name;
    while (archive_entry* entry = nextEntry(reader.get(), entries, limits, name)) {
        const mode_t type = archive_entry_filetype(entry);
        // Only the owner's bits and the executable bit survive; no set-id bits from outside.
        const mode_t mode = archive_entry_perm(entry);
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : ((mode & 0100) ? 0755 : 0644));
        const QByteArray target = QFile::encodeName(root + QLatin1Char('/') + name);
        archive_entry_set_pathname(entry, target.constData());

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            fail("cannot create " + name.toStdString(), writer.get());
        if (type == AE_IFREG)
            copyData(reader.get(), writer.get(), unpacked, limits, meter);
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            fail("cannot finish " + name.toStdString(), writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail("cannot close the destination", writer.get());
    meter.advance(declared);
}

} // namespace Pelmo::Services
