#pragma once

#include "Services/SignInState.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace Pelmo {

class ApplicationMenu;
class TrayController;

// The desktop lifetime's windows: the splash first, then, once the splash asks to close (its
// view model's close request or any attempt to close it), the main window with a new main
// view model, which becomes the lifetime's main window; the tray icon that brings it back;
// and on macOS the application menu.
class WindowShell : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHandOverDelay{100};

    struct Options {
        std::function<QObject*(QObject* parent)> splashViewModel; // empty: a SplashViewModel
        std::function<QObject*(QObject* parent)> mainViewModel;   // empty: a MainViewModel
        std::function<bool()> trayAvailable;                      // empty: ask the desktop
        std::function<void()> quit;                               // empty: end the event loop
        std::chrono::milliseconds handOverDelay = kHandOverDelay;
        // "linux", "macos" or "other"; empty: the platform the program runs on. Only macOS
        // has the application menu, only Linux the main window's own resize handles.
        QString platform;
        // The sign-in the default main view model works with; its own when empty.
        std::shared_ptr<Services::SignInState> signIn;
    };

    static QString runningPlatform();

    explicit WindowShell(QObject* parent = nullptr);
    explicit WindowShell(Options options, QObject* parent = nullptr);
    ~WindowShell() override;

    // Shows the splash. False when a layout could not be built (logged).
    bool start();

    QQmlEngine* engine() const { return engine_.get(); }
    QQuickWindow* splash() const { return splash_.data(); }
    QQuickWindow* mainWindow() const { return main_.data(); }
    TrayController* tray() const { return tray_.get(); }
    ApplicationMenu* applicationMenu() const { return applicationMenu_.get(); }

signals:
    void mainWindowShown();

private slots:
    void onSplashHandOver();

private:
    void createNextWindow();
    QQuickWindow* createWindow(const char* layout, const QVariantMap& properties);

    Options options_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<ApplicationMenu> applicationMenu_;
    QPointer<QQuickWindow> splash_;
    QPointer<QObject> splashViewModel_;
    QPointer<QQuickWindow> main_;
    bool handingOver_ = false;
};

} // namespace Pelmo
