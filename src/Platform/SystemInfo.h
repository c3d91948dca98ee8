#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Pelmo::Platform {

struct SystemInfo {
    // The short host name (cut at the first "."): the service binds computers by it.
    // On macOS the computer name (SystemConfiguration) would serve instead; until a macOS
    // build exists the host name stands in there too.
    static QString machineName();

    // Linux: "Linux " + the distribution's pretty name + " Unix " + the kernel version. The
    // first os-release file that exists is read (/etc before /usr/lib); without one, or
    // without PRETTY_NAME, the pretty name is "Linux" as os-release defines.
    // The macOS form comes with the sign-in (the macOS version name).
    static QString linuxOsDescription(const QStringList& osReleasePaths = {
                                          QStringLiteral("/etc/os-release"),
                                          QStringLiteral("/usr/lib/os-release")});

    // The PRETTY_NAME of os-release text, unquoted and unescaped; empty when it has none.
    static QString prettyNameFromOsRelease(const QByteArray& text);
};

} // namespace Pelmo::Platform
