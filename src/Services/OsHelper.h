#pragma once

#include <QString>

namespace Pelmo::Services {

struct OsHelper {
    // The release name of a macOS version written with dots ("14.7.2" -> "Sonoma"); versions
    // without a name give "macOS " + the version, and text without a dot comes back as it is.
    // Throws std::invalid_argument when the major or minor part is not a decimal number.
    static QString GetMacOsNameFromVersion(const QString& version);
};

} // namespace Pelmo::Services
