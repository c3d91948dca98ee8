/*
 * Picks the login item backend at compile time: osascript on macOS, an autostart entry on every
 * other platform.
 */
#include "Platform/LoginItems/LoginItems.h"

#include "Platform/LoginItems/OsaScriptLoginItems.h"
#include "Platform/LoginItems/XdgAutostartLoginItems.h"

namespace Pelmo::Platform {

std::shared_ptr<LoginItems> LoginItems::create() {
#ifdef Q_OS_MACOS
    return std::make_shared<OsaScriptLoginItems>();
#else
    return std::make_shared<XdgAutostartLoginItems>();
#endif
}

} // namespace Pelmo::Platform
