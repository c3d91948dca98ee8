/*
 * Translates a dotted macOS version into its release name by splitting off the first two parts and
 * looking them up. Further parts are not examined, so "14.7.x" still gives "Sonoma".
 */
#include "Services/OsHelper.h"

#include <QStringList>

#include <stdexcept>

namespace Pelmo::Services {

namespace {

// An empty part fails as well, so "14." throws.
int versionNumber(const QString& part) {
    bool ok = false;
    const int number = part.toInt(&ok, 10);
    if (!ok)
        throw std::invalid_argument("version part \"" + part.toStdString() + "\" is not a number");
    return number;
}

// Up to 10.x the minor number tells the releases apart, from 11 on the major one does. Null means
// that the table has no name, and the caller then builds the numeric text: "15.1" becomes "macOS
// 15.1".
const char* releaseName(int major, int minor) {
    if (major == 10) {
        switch (minor) {
        case 10:
            return "Yosemite";
        case 11:
            return "El Capitan";
        case 12:
            return "Sierra";
        case 13:
            return "High Sierra";
        case 14:
            return "Mojave";
        case 15:
            return "Catalina";
        default:
            return nullptr;
        }
    }
    switch (major) {
    case 11:
        return "Big Sur";
    case 12:
        return "Monterey";
    case 13:
        return "Ventura";
    case 14:
        return "Sonoma";
    case 15:
        // Only 15.3 was named when this table was made; other 15.x stay numeric.
        return minor == 3 ? "Sequoia" : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

QString OsHelper::GetMacOsNameFromVersion(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return version;
    const int major = versionNumber(parts[0]);
    const int minor = versionNumber(parts[1]);
    if (const char* name = releaseName(major, minor))
        return QString::fromLatin1(name);
    return QStringLiteral("macOS ") + version;
}

} // namespace Pelmo::Services
