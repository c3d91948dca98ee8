#pragma once

#include <QWindow>

namespace Pelmo::Platform {

// The running application's top-level window, as the desktop lifetime knows it: the window
// that becomes the main window registers itself here, and it is gone again once that window
// is destroyed.
class ApplicationExtensions {
public:
    ApplicationExtensions() = delete;

    // The main window; null when there is no GUI application or no main window yet.
    static QWindow* GetTopLevel();
    static void setMainWindow(QWindow* window);
};

} // namespace Pelmo::Platform
