/*
 * Hands the URL to QDesktopServices and returns its success flag.
 */
#include "Platform/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace Pelmo::Platform {

bool DesktopUrlOpener::launch(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace Pelmo::Platform
