/*
 * Recognises an installation from the path of its executable, derives the other paths from the
 * root, and switches or clears out releases. The active link is the state the methods share:
 * activate replaces it, activeVersion reads it back from disk, and prune measures the other
 * release folders against it. Nothing is cached but the root, so each call sees the link as it is
 * at that moment.
 */
#include "Platform/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdio.h>
#include <unistd.h>

namespace Pelmo::Platform {

namespace {

// The parts of a release folder's name ("1.4.0"), compared as numbers; none for any other
// folder (an unfinished "1.4.0.tmp" among them).
std::optional<std::vector<quint64>> versionNumbers(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    std::vector<quint64> numbers;
    for (const QString& part : name.split(QLatin1Char('.'))) {
        bool ok = false;
        const quint64 value = part.toULongLong(&ok);
        // The first-character test is needed because toULongLong also accepts a sign or leading
        // space, as in "+1". An empty part, as in "1..2", is refused too.
        if (!ok || part.isEmpty() || part.size() > 9 || !part.front().isDigit())
            return std::nullopt;
        numbers.push_back(value);
    }
    // Vectors compare element by element and a shorter prefix sorts lower, so without this "1.4"
    // would count as older than "1.4.0"; both become {1, 4}. One element stays, so "0.0" gives
    // {0}.
    while (numbers.size() > 1 && numbers.back() == 0)
        numbers.pop_back();
    return numbers;
}

} // namespace

std::optional<InstallLayout> InstallLayout::locate(const QString& executablePath) {
#ifdef Q_OS_MACOS
    Q_UNUSED(executablePath);
    return std::nullopt;
#else
    // Resolves links, so a path through the active link ends up in its real release folder, which
    // the parent checks below rely on. The result is empty when the file does not exist.
    const QString canonical = QFileInfo(executablePath).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    QDir versionDir = QFileInfo(canonical).dir();
    QDir versions = versionDir;
    if (!versions.cdUp() || versions.dirName() != QLatin1String("versions"))
        return std::nullopt;
    QDir root = versions;
    if (!root.cdUp() || !QFileInfo(root.filePath(QLatin1String(kMarker))).isFile())
        return std::nullopt;
    return InstallLayout(root.absolutePath());
#endif
}

std::optional<InstallLayout> InstallLayout::current() {
    if (!QCoreApplication::instance())
        return std::nullopt;
    return locate(QCoreApplication::applicationFilePath());
}

QString InstallLayout::stableLauncher() {
    if (const auto layout = current())
        return layout->launcher();
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

InstallLayout::InstallLayout(QString root) : root_(std::move(root)) {}

QString InstallLayout::versionsDirectory() const {
    return root_ + QStringLiteral("/versions");
}

QString InstallLayout::versionDirectory(const QString& version) const {
    return versionsDirectory() + QLatin1Char('/') + version;
}

QString InstallLayout::activeLink() const {
    return root_ + QStringLiteral("/active");
}

QString InstallLayout::launcher() const {
    return activeLink() + QLatin1Char('/') + QLatin1String(kExecutable);
}

QString InstallLayout::updatesDirectory() const {
    return root_ + QStringLiteral("/updates");
}

QString InstallLayout::activeVersion() const {
    const QString target = QFileInfo(activeLink()).symLinkTarget();
    // A dangling link still has a target, so the folder itself is checked too.
    if (target.isEmpty() || !QFileInfo(target).isDir())
        return {};
    return QFileInfo(target).fileName();
}

void InstallLayout::prune(const QString& running) const {
    const QString active = activeVersion();
    const auto activeNumber = versionNumbers(active);
    if (!activeNumber)
        return; // without a working active link, nothing is certain to be unused
    const QStringList names = QDir(versionsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QString previous;
    std::optional<std::vector<quint64>> previousNumber;
    for (const QString& name : names) {
        const auto number = versionNumbers(name);
        // Finds the highest release below the active one. With 1.4.0 active and 1.2.0, 1.3.0 and
        // 1.10.0 beside it, this picks 1.3.0: 10 is greater than 4 as a number, so 1.10.0 is not
        // older.
        if (number && *number < *activeNumber && (!previousNumber || *number > *previousNumber)) {
            previous = name;
            previousNumber = number;
        }
    }
    for (const QString& name : names) {
        if (name == active || name == running || name == previous)
            continue;
        QDir(versionDirectory(name)).removeRecursively();
    }
}

void InstallLayout::activate(const QString& version) const {
    // The target is relative, so it resolves from the folder that holds the link and still works
    // if the whole root is moved.
    const QByteArray target = QFile::encodeName(QStringLiteral("versions/") + version);
    const QByteArray next = QFile::encodeName(activeLink() + QStringLiteral(".new"));
    const QByteArray link = QFile::encodeName(activeLink());
    ::unlink(next.constData());
    // symlink refuses a name that exists, hence the removal of any leftover just before.
    if (::symlink(target.constData(), next.constData()) != 0)
        throw std::runtime_error(std::string("cannot create the new active link: ") + std::strerror(errno));
    if (::rename(next.constData(), link.constData()) != 0) {
        // Saved first, since the unlink that follows may overwrite errno.
        const int error = errno;
        ::unlink(next.constData());
        throw std::runtime_error(std::string("cannot switch the active link: ") + std::strerror(error));
    }
}

} // namespace Pelmo::Platform
