#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <unistd.h>

namespace Pelmo::Platform {

namespace {

// An XDG base directory: the variable when it holds an absolute path, else HOME + fallback.
QString xdgDirectory(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(Paths::home() + QLatin1Char('/') + fallbackUnderHome);
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs, which holds lines such as
// XDG_DOCUMENTS_DIR="$HOME/Documents".
QString documentsDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);

    QFile userDirs(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
                   QStringLiteral("/user-dirs.dirs"));
    if (userDirs.open(QIODevice::ReadOnly | QIODevice::Text) && userDirs.size() < 64 * 1024) {
        static const QRegularExpression line(QStringLiteral(R"(^\s*XDG_DOCUMENTS_DIR\s*=\s*"([^"]*)\"\s*$)"));
        QTextStream stream(&userDirs);
        while (!stream.atEnd()) {
            const auto match = line.match(stream.readLine());
            if (!match.hasMatch())
                continue;
            QString path = match.captured(1);
            if (path.startsWith(QLatin1String("$HOME")))
                path = Paths::home() + path.mid(5);
            if (QDir::isAbsolutePath(path) && QDir::cleanPath(path) != QDir::cleanPath(Paths::home()))
                return QDir::cleanPath(path);
        }
    }
    return QDir::cleanPath(Paths::home() + QStringLiteral("/Documents"));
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

} // namespace Pelmo::Platform
