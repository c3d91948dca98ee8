#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <functional>
#include <memory>

class QMenu;

namespace Pelmo {

// The application's one tray icon with its menu "打开" / "退出". A click on the icon and
// "打开" share one handler, which brings the main window back.
class TrayController : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kToolTip = "汀岚栖禾客户端，请右键操作";
    static constexpr const char* kOpenText = "打开";
    static constexpr const char* kExitText = "退出";

    struct Options {
        std::function<bool()> trayAvailable; // empty: ask the desktop
        std::function<void()> quit;          // empty: end the event loop
    };

    explicit TrayController(QObject* parent = nullptr);
    explicit TrayController(Options options, QObject* parent = nullptr);
    ~TrayController() override;

    // Whether closing the main window may hide it: only a tray can bring it back.
    bool isTrayAvailable() const;
    void setWindow(QWindow* window) { window_ = window; }

    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }

    // "打开" and the icon's click: shows the main window, restoring and activating it when it
    // is minimised or otherwise not in its normal state.
    void NativeMenuItem_Click();
    // "退出": ends the program.
    void NativeMenuExit_Click();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    Options options_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QPointer<QWindow> window_;
};

} // namespace Pelmo
