#pragma once

#include "Platform/UrlOpener.h"

namespace Pelmo::Platform {

// Opens through QDesktopServices: xdg-open on Linux, Launch Services on macOS (the same call
// serves both, so there is no macOS variant).
class DesktopUrlOpener : public UrlOpener {
protected:
    bool launch(const QUrl& url) override;
};

} // namespace Pelmo::Platform
