/*
 * Leads the user from the splash to the main window. The constructor prepares the QML engine, tray
 * and application menu; start() then shows the splash. A signal from the splash or its view model
 * leads, after a delay, to createNextWindow, which shows the main window and only then discards
 * the splash. Both windows come from createWindow, which hands the view model to the layout as an
 * initial property.
 */
#include "Core/WindowShell.h"

#include "Core/ApplicationMenu.h"
#include "Core/TrayController.h"
#include "Logging/LogError.h"
#include "Platform/ApplicationExtensions.h"
#include "Services/Update/UpdateConfirmation.h"
#include "ViewModels/MainViewModel.h"
#include "ViewModels/SplashViewModel.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace Pelmo {

WindowShell::WindowShell(QObject* parent) : WindowShell(Options{}, parent) {}

QString WindowShell::runningPlatform() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("other");
#endif
}

WindowShell::WindowShell(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), engine_(std::make_unique<QQmlEngine>()) {
    // A platform name given by the caller wins over the compiled one. It decides both the
    // application menu and the main window's resize handles.
    if (options_.platform.isEmpty())
        options_.platform = runningPlatform();
    // The module's layouts live under qrc:/Pelmo in Qt 6.4.
    engine_->addImportPath(QStringLiteral("qrc:/"));
    // Queued, so the QML code that asked to quit has returned before the handler runs. tray_ is
    // read only then, which is why connecting before it is created works.
    connect(
        engine_.get(), &QQmlEngine::quit, this, [this] { tray_->NativeMenuExit_Click(); },
        Qt::QueuedConnection);
    tray_ = std::make_unique<TrayController>(
        TrayController::Options{.trayAvailable = options_.trayAvailable, .quit = options_.quit});
    applicationMenu_ = std::make_unique<ApplicationMenu>(options_.platform == QLatin1String("macos"));
}

WindowShell::~WindowShell() {
    Platform::ApplicationExtensions::setMainWindow(nullptr);
    // createWindow gives the windows no parent, so they are deleted here, while engine_, which
    // their QML runs in, still exists. A window already gone leaves a null QPointer, and deleting
    // null does nothing.
    delete main_.data();
    delete splash_.data();
}

bool WindowShell::start() {
    // Closing the main window only hides it; the tray's "退出" ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // No application display name: the platform would append it to every window title that
    // does not end in it, the splash's "正在启动汀岚栖禾..." among them.

    QObject* model =
        options_.splashViewModel ? options_.splashViewModel(this) : new ViewModels::SplashViewModel(this);
    splashViewModel_ = model;
    splash_ =
        createWindow("Views/SplashWindow.qml", {{QStringLiteral("viewModel"), QVariant::fromValue(model)}});
    if (!splash_)
        return false;
    splash_->setIcon(QIcon(QStringLiteral(":/Pelmo/Assets/default-logo.ico")));
    // Connected by name because the signal is found only at run time, on the object built from the
    // layout.
    connect(splash_, SIGNAL(handOverRequested()), this, SLOT(onSplashHandOver()));
    // A model supplied through the options may lack this signal. indexOfSignal needs the
    // normalised signature, without a space after the comma.
    if (model->metaObject()->indexOfSignal("RequestClose(QObject*,QVariant)") >= 0)
        connect(model, SIGNAL(RequestClose(QObject*, QVariant)), this, SLOT(onSplashHandOver()));
    Platform::ApplicationExtensions::setMainWindow(splash_);
    splash_->show();
    return true;
}

void WindowShell::onSplashHandOver() {
    // The splash and its model may both ask, or ask twice; only the first request opens a main
    // window.
    if (handingOver_)
        return;
    handingOver_ = true;
    // With this as context, the timer's call is dropped if the shell is destroyed during the
    // delay.
    QTimer::singleShot(options_.handOverDelay, this, [this] {
        try {
            createNextWindow();
        } catch (...) {
            Services::logError("Opening the main window failed");
        }
    });
}

void WindowShell::createNextWindow() {
    QObject* model = options_.mainViewModel
                         ? options_.mainViewModel(this)
                         : new ViewModels::MainViewModel(
                               ViewModels::MainViewModel::Dependencies{.signIn = options_.signIn}, this);
    main_ =
        createWindow("Views/MainWindow.qml",
                     {{QStringLiteral("viewModel"), QVariant::fromValue(model)},
                      {QStringLiteral("trayAvailable"), tray_->isTrayAvailable()},
                      {QStringLiteral("resizeHandlesShown"), options_.platform == QLatin1String("linux")}});
    // Leaving here keeps the splash and skips confirmHealthyStart, so an updated copy without a
    // main window stays silent and the previous one stops it after its time-out, 30,000 ms by
    // default.
    if (!main_)
        return;
    main_->setIcon(QIcon(QStringLiteral(":/Pelmo/Assets/pelmo.ico")));
    Platform::ApplicationExtensions::setMainWindow(main_);
    tray_->setWindow(main_);
    main_->show();

    if (splash_) {
        // From here on, a late request from the splash cannot reach onSplashHandOver.
        disconnect(splash_, nullptr, this, nullptr);
        splash_->hide();
        splash_->deleteLater();
    }
    if (splashViewModel_) {
        disconnect(splashViewModel_, nullptr, this, nullptr);
        // Posted after the splash's own deletion, so the window's bindings go before the model
        // they read.
        splashViewModel_->deleteLater();
    }
    spdlog::info("Main window shown");
    // An update's new copy tells the previous one that it started well; otherwise nothing.
    Services::UpdateConfirmation::confirmHealthyStart();
    emit mainWindowShown();
}

// Returns null after logging when the layout cannot be built; otherwise the caller owns the
// window. For example, "Views/MainWindow.qml" is loaded from qrc:/Pelmo/Views/MainWindow.qml.
QQuickWindow* WindowShell::createWindow(const char* layout, const QVariantMap& properties) {
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/Pelmo/") + QLatin1String(layout)));
    // Qt 6.4 crashes when asked to create from a component that failed to load.
    if (!component.isReady()) {
        spdlog::error("Layout {} not built: {}", layout, component.errorString().toStdString());
        return nullptr;
    }
    // Initial properties are set before the bindings are first evaluated, so the layout never sees
    // an unset viewModel.
    QObject* object = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    // The cast gives null both when creation failed and when the layout's root is not a window;
    // the delete covers the second case.
    if (!window) {
        spdlog::error("Layout {} not built: {}", layout, component.errorString().toStdString());
        delete object;
        return nullptr;
    }
    return window;
}

} // namespace Pelmo
