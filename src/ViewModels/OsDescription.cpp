#include "ViewModels/OsDescription.h"

#include "Logging/LogError.h"
#include "Platform/SystemInfo.h"
#include "Services/OsHelper.h"

#include <QOperatingSystemVersion>

namespace Pelmo::ViewModels {

namespace {

[[maybe_unused]] QString currentMacOsVersion() {
    const QOperatingSystemVersion version = QOperatingSystemVersion::current();
    // An absent part is reported as -1; the description always has three numbers.
    const auto part = [](int value) { return QString::number(value < 0 ? 0 : value); };
    return part(version.majorVersion()) + QLatin1Char('.') + part(version.minorVersion()) + QLatin1Char('.') +
           part(version.microVersion());
}

} // namespace

QString OsDescription::current() {
#if defined(Q_OS_MACOS)
    return forMacOs(currentMacOsVersion());
#else
    return Platform::SystemInfo::linuxOsDescription();
#endif
}

QString OsDescription::forMacOs(const QString& version) {
    QString name;
    try {
        name = Services::OsHelper::GetMacOsNameFromVersion(version);
    } catch (...) {
        // A sign-in must not end over a version text that the release table cannot read.
        Services::logError("Naming the macOS version failed");
        name = version;
    }
    return QStringLiteral("MacOSX ") + name + QStringLiteral(" Unix ") + version;
}

} // namespace Pelmo::ViewModels
