/*
 * Puts an icon with a two-entry menu into the tray and turns clicks into showing the main window
 * or ending the program. The window arrives later through setWindow and is held by a QPointer, so
 * a click before that, or after the window is deleted, does nothing. Both click handlers catch
 * everything, as Qt does not support exceptions leaving a slot.
 */
#include "Core/TrayController.h"

#include "Logging/LogError.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

namespace Pelmo {

TrayController::TrayController(QObject* parent) : TrayController(Options{}, parent) {}

TrayController::TrayController(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    QIcon image(QStringLiteral(":/Pelmo/Assets/tray.png"));
#ifdef Q_OS_MACOS
    image.setIsMask(true); // drawn by the menu bar in its own light or dark colour
#endif
    icon_->setIcon(image);
    icon_->setToolTip(QString::fromUtf8(kToolTip));
    connect(menu_->addAction(QString::fromUtf8(kOpenText)), &QAction::triggered, this,
            &TrayController::NativeMenuItem_Click);
    connect(menu_->addAction(QString::fromUtf8(kExitText)), &QAction::triggered, this,
            &TrayController::NativeMenuExit_Click);
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayController::onActivated);
    icon_->show();
}

TrayController::~TrayController() {
    // The icon does not own its menu; menu_ does. Detaching it first leaves the icon no link to it
    // during teardown.
    icon_->setContextMenu(nullptr);
}

bool TrayController::isTrayAvailable() const {
    return options_.trayAvailable ? options_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayController::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as the right click that opens the context menu, must not bring up the
    // window.
    if (reason == QSystemTrayIcon::Trigger)
        NativeMenuItem_Click();
}

void TrayController::NativeMenuItem_Click() {
    try {
        if (!window_)
            return;
        window_->show();
        // WindowNoState is zero, so a minimised, maximised or full-screen flag leads to the reset.
        // A window already in the normal state is shown without being activated.
        if (window_->windowStates() != Qt::WindowNoState) {
            window_->setWindowStates(Qt::WindowNoState);
            window_->requestActivate();
        }
    } catch (...) {
        Services::logError("Showing the main window failed");
    }
}

void TrayController::NativeMenuExit_Click() {
    try {
        if (options_.quit)
            options_.quit();
        else
            QCoreApplication::quit();
    } catch (...) {
        Services::logError("Quit failed");
    }
}

} // namespace Pelmo
