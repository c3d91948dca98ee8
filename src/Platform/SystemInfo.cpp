#include "Platform/SystemInfo.h"

#include <QFile>
#include <QSysInfo>
#include <QTextStream>

#include <sys/utsname.h>
#include <unistd.h>

#include <array>

namespace Pelmo::Platform {

QString SystemInfo::machineName() {
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0)
        return QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
    return QString::fromLocal8Bit(buffer.data()).section(QLatin1Char('.'), 0, 0);
}

QString SystemInfo::linuxOsDescription(const QString& osReleasePath) {
    QString prettyName = QStringLiteral("Linux");
    QFile osRelease(osReleasePath);
    if (osRelease.open(QIODevice::ReadOnly | QIODevice::Text) && osRelease.size() < 64 * 1024) {
        QTextStream stream(&osRelease);
        while (!stream.atEnd()) {
            const QString line = stream.readLine().trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_NAME=")))
                continue;
            QString value = line.mid(12);
            if (value.size() >= 2 &&
                (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                prettyName = value;
            break;
        }
    }
    utsname names{};
    const QString kernel = ::uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
    return QStringLiteral("Linux ") + prettyName + QStringLiteral(" Unix ") + kernel;
}

} // namespace Pelmo::Platform
