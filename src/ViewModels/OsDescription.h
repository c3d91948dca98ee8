#pragma once

#include <QString>

namespace Pelmo::ViewModels {

// The operating-system text that every sign-in request carries. The service shows it beside
// the bound computer, so its form must stay stable across releases.
struct OsDescription {
    // This machine's description: the macOS form on macOS, the Linux form elsewhere.
    static QString current();

    // "MacOSX " + release name + " Unix " + version, for a version written major.minor.patch.
    // A version whose name cannot be worked out keeps its raw text in the name's place.
    static QString forMacOs(const QString& version);
};

} // namespace Pelmo::ViewModels
