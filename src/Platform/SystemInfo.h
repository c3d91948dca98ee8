#pragma once

#include <QString>

namespace Pelmo::Platform {

struct SystemInfo {
    // The short host name (cut at the first "."): the service binds computers by it.
    static QString machineName();

    // Linux: "Linux " + the distribution's pretty name + " Unix " + the kernel version.
    // The macOS form comes with the sign-in (the macOS version name).
    static QString linuxOsDescription(const QString& osReleasePath = QStringLiteral("/etc/os-release"));
};

} // namespace Pelmo::Platform
