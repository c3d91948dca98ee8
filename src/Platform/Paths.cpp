#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace Pelmo::Platform {

namespace {

constexpr qint64 kMaxUserDirsBytes = 64 * 1024;

// An XDG base directory: the variable when it holds an absolute path, else HOME + fallback.
QString xdgDirectory(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(Paths::home() + QLatin1Char('/') + fallbackUnderHome);
}

// A user-dirs.dirs value: "$HOME" alone or followed by "/...", or an absolute path; anything
// else (a relative path, "$HOMEX") is not a folder the file may name.
QString userDirsPath(const QString& value) {
    static const QLatin1String homeVariable("$HOME");
    QString path = value;
    if (path.startsWith(homeVariable)) {
        const QString rest = path.mid(homeVariable.size());
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')))
            return {};
        path = Paths::home() + rest;
    }
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs, which holds lines such as
// XDG_DOCUMENTS_DIR="$HOME/Documents". The file is read by shells, so the last line wins.
QString documentsDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);

    QString documents;
    QFile userDirs(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
                   QStringLiteral("/user-dirs.dirs"));
    if (userDirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression line(
            QStringLiteral(R"re(^\s*XDG_DOCUMENTS_DIR\s*=\s*"([^"]*)"\s*$)re"));
        // Bounded: the file is a few lines; the rest of an oversized one is not read.
        const QStringList lines =
            QString::fromUtf8(userDirs.read(kMaxUserDirsBytes)).split(QLatin1Char('\n'));
        for (const QString& text : lines) {
            const auto match = line.match(text);
            if (!match.hasMatch())
                continue;
            const QString path = userDirsPath(match.captured(1));
            // "$HOME/" is how the file says the folder is switched off.
            if (!path.isEmpty() && path != QDir::cleanPath(Paths::home()))
                documents = path;
        }
    }
    return documents.isEmpty() ? QDir::cleanPath(Paths::home() + QStringLiteral("/Documents")) : documents;
}

} // namespace

QString Paths::home() {
    const QString value = qEnvironmentVariable("HOME");
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString Paths::logDirectory() {
#ifdef Q_OS_MACOS
    return home() + QStringLiteral("/Library/Logs/TirsaPelmo");
#else
    return xdgDirectory("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/TirsaPelmo");
#endif
}

QString Paths::settingsDirectory() {
#ifdef Q_OS_MACOS
    return home() + QStringLiteral("/Library/Application Support/TirsaPelmo");
#else
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/TirsaPelmo");
#endif
}

QString Paths::keyFilePath() {
#ifdef Q_OS_MACOS
    return home() + QStringLiteral("/Library/Application Support/Pelmo/.key");
#else
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Pelmo/.key");
#endif
}

QString Paths::scansDirectory() {
#ifdef Q_OS_MACOS
    return home() + QStringLiteral("/Documents/Pelmo");
#else
    return documentsDirectory() + QStringLiteral("/Pelmo");
#endif
}

QString Paths::runtimeDirectory() {
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value) + QStringLiteral("/TirsaPelmo");
    // Without a runtime folder the per-user state folder serves; it is private to the user too.
    return xdgDirectory("XDG_STATE_HOME", QStringLiteral(".local/state")) +
           QStringLiteral("/TirsaPelmo/run-%1").arg(::getuid());
}

QString Paths::autostartDirectory() {
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/autostart");
}

} // namespace Pelmo::Platform
