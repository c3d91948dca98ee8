#pragma once

#include <QObject>

namespace Pelmo {

// The application object: process-wide logging of unhandled exceptions and of the desktop
// lifetime's start and end, and the installation configuration. The windows and the tray
// hang off it as they arrive.
class App : public QObject {
    Q_OBJECT
public:
    explicit App(QObject* parent = nullptr);

    // Called once the application object exists and before the event loop runs.
    void OnFrameworkInitializationCompleted();

    // The first step of the exit: disposes every printer connection, then stops the
    // protocol's threads, so that no connection event reaches what is torn down after it.
    static void closePrinterLinks();

private:
    void onStartup();
    void onExit();
    void loadInstallationConfiguration();
    void quitOnTerminationSignals();
    void useUiLanguageForProtocolTexts();
};

} // namespace Pelmo
