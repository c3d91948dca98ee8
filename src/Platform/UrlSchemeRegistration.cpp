/*
 * Builds a desktop entry for the program, writes it to the user's applications folder and makes it
 * the scheme's default handler. registerExecutable() runs these steps in that order and stops at
 * the first failure, so the default is never set to an entry that could not be written.
 */
#include "Platform/UrlSchemeRegistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <spdlog/spdlog.h>

#include <utility>

namespace Pelmo::Platform {

namespace {

// One argument of an Exec= line: quoted, with the characters the quoting reserves escaped
// by a backslash and "%" doubled so no field code is read from the path; then the desktop
// file's own string escaping, which doubles every backslash once more.
std::optional<QString> execArgument(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        // A line feed, for one, would end the Exec= line early and let the rest of the path be
        // read as another key.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Runs last so that it also doubles the backslashes added above: /opt/a$b is first "/opt/a\$b"
    // and then "/opt/a\\$b", while a backslash in the path ends up as four.
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

[[maybe_unused]] bool runXdgMime(const QString& entryName) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {QStringLiteral("default"), entryName,
                                             QString::fromLatin1(UrlSchemeRegistration::kMimeType)});
}

} // namespace

std::optional<QByteArray> UrlSchemeRegistration::entryText(const QString& executable) {
    if (!QDir::isAbsolutePath(executable))
        return std::nullopt;
    const auto argument = execArgument(executable);
    if (!argument)
        return std::nullopt;
    // Both values go into one arg() call, which replaces in a single pass; with chained calls, a
    // path holding %2 would have the MIME type put into it. %u is no arg() marker and stays.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=汀岚栖禾\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=%2;\n")
        .arg(*argument, QLatin1String(kMimeType))
        .toUtf8();
}

QString UrlSchemeRegistration::applicationsDirectory() {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = !dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)
                             ? dataHome
                             : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/applications"));
}

bool UrlSchemeRegistration::registerExecutable(const QString& executable, const DefaultSetter& setDefault) {
#if defined(Q_OS_MACOS)
    Q_UNUSED(executable);
    Q_UNUSED(setDefault);
    return true;
#else
    const auto text = entryText(executable);
    if (!text) {
        spdlog::warn("The pelmo: address handler is not registered: the program's path cannot be written "
                     "in a desktop entry");
        return false;
    }
    const QString folder = applicationsDirectory();
    const QString path = folder + QLatin1Char('/') + QLatin1String(kEntryName);
    QFile current(path);
    // One byte more than the text is requested, so a longer file that merely starts with the text
    // counts as changed.
    const bool unchanged = current.open(QIODevice::ReadOnly) && current.read(text->size() + 1) == *text;
    current.close();
    if (!unchanged) {
        QSaveFile file(path);
        // QSaveFile writes a temporary file beside the target, so the folder must exist first; an
        // early return discards it and leaves the old entry whole.
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(*text) != text->size() ||
            !file.commit()) {
            spdlog::warn("The pelmo: address handler is not registered: its desktop entry cannot be written");
            return false;
        }
    }
    const QString entryName = QLatin1String(kEntryName);
    // Also done for an unchanged entry, since another program may have become the default
    // meanwhile.
    if (!(setDefault ? setDefault(entryName) : runXdgMime(entryName))) {
        spdlog::warn("The pelmo: address handler is written but could not be made the default");
        return false;
    }
    return true;
#endif
}

void UrlSchemeRegistration::registerOnce() {
    static bool registered = false;
    // The flag is set before the attempt, so a failed registration is not repeated in this
    // process.
    if (std::exchange(registered, true))
        return;
    registerExecutable(QCoreApplication::applicationFilePath());
}

} // namespace Pelmo::Platform
