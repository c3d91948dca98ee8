/*
 * Creates the runtime folder when needed, then checks that what stands at the path is a private
 * folder of this user. The type, owner and mode checks run for a new folder and an existing one
 * alike. Failures go through fail(), which stores the reason and returns false in one step.
 */
#include "Platform/SingleInstance/SingleInstanceDirectory.h"

#include "Platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace Pelmo::Platform {

namespace {

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

QString SingleInstanceDirectory::path() {
    return Paths::runtimeDirectory();
}

bool SingleInstanceDirectory::ensure(const QString& directory, QString* error) {
    const QByteArray native = QFile::encodeName(directory);
    const QString parent = QFileInfo(directory).absolutePath();
    if (!QDir().mkpath(parent))
        return fail(error, QStringLiteral("cannot create the parent of the runtime folder"));
    // An existing entry is no error here, since the checks below judge it.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, QStringLiteral("cannot create the runtime folder: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));

    struct stat status {};
    // lstat does not follow a symbolic link, so a link to a folder fails the next check.
    if (::lstat(native.constData(), &status) != 0)
        return fail(error, QStringLiteral("cannot inspect the runtime folder"));
    if (!S_ISDIR(status.st_mode))
        return fail(error, QStringLiteral("the runtime folder is not a folder"));
    if (status.st_uid != ::geteuid())
        return fail(error, QStringLiteral("the runtime folder belongs to another user"));
    // Mode 0755 leaves 055 under the mask and is tightened; 0700 leaves 0 and needs no change.
    if ((status.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(error, QStringLiteral("cannot make the runtime folder private"));
    return true;
}

} // namespace Pelmo::Platform
