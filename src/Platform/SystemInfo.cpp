/*
 * Describes the machine by its short host name and a one-line system text. linuxOsDescription()
 * hands the os-release text to prettyNameFromOsRelease(), which removes the quoting through
 * unquote(), and then adds the kernel release. No state is kept between calls, and failures lead
 * to a fallback or an empty part instead of an error.
 */
#include "Platform/SystemInfo.h"

#include <QFile>
#include <QSysInfo>

#include <sys/utsname.h>
#include <unistd.h>

#include <array>

namespace Pelmo::Platform {

namespace {

// Bounds the memory used for the file; a PRETTY_NAME beyond the first 64 KiB is not found.
constexpr qint64 kMaxOsReleaseBytes = 64 * 1024;

// os-release values follow shell quoting: inside double quotes a backslash escapes
// $ " \ and `; single quotes take everything literally.
QString unquote(const QString& value) {
    // The size check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == QLatin1Char('\'') && value.back() == QLatin1Char('\''))
        return value.mid(1, value.size() - 2);
    const bool doubleQuoted =
        value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"');
    const QString body = doubleQuoted ? value.mid(1, value.size() - 2) : value;
    QString result;
    result.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        // The backslash is skipped and the next character kept as it is, so a\"b becomes a"b. A
        // backslash at the very end has nothing to escape and stays.
        if (body[i] == QLatin1Char('\\') && i + 1 < body.size())
            ++i;
        result.append(body[i]);
    }
    return result;
}

} // namespace

QString SystemInfo::machineName() {
    std::array<char, 256> buffer{};
    QString name;
    // One byte less than the buffer is offered, so the last one stays zero and ends the string
    // even if the name was truncated.
    if (::gethostname(buffer.data(), buffer.size() - 1) == 0)
        name = QString::fromLocal8Bit(buffer.data());
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    // "desk.example.org" gives "desk"; a name without a dot is returned whole.
    return name.section(QLatin1Char('.'), 0, 0);
}

QString SystemInfo::prettyNameFromOsRelease(const QByteArray& text) {
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // The key with its equals sign is 12 characters long, and the first matching line wins.
        if (line.startsWith(QLatin1String("PRETTY_NAME=")))
            return unquote(line.mid(12)).trimmed();
    }
    return {};
}

QString SystemInfo::linuxOsDescription(const QStringList& osReleasePaths) {
    QString prettyName;
    for (const QString& path : osReleasePaths) {
        QFile osRelease(path);
        if (!osRelease.open(QIODevice::ReadOnly))
            continue;
        // Only the first file that exists counts, even when it names no PRETTY_NAME.
        prettyName = prettyNameFromOsRelease(osRelease.read(kMaxOsReleaseBytes));
        break;
    }
    if (prettyName.isEmpty())
        prettyName = QStringLiteral("Linux");
    utsname names{};
    // If uname fails, the kernel part is empty and the text ends after " Unix ".
    const QString kernel = ::uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
    return QStringLiteral("Linux ") + prettyName + QStringLiteral(" Unix ") + kernel;
}

} // namespace Pelmo::Platform
