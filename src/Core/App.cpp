#include "Core/App.h"

#include "Logging/LogError.h"
#include "PrinterLinks/DmtpClientSet.h"
#include "Services/AppConfig.h"
#include "Services/LogFiles/LoggingConfiguration.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/texts/UiLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <csignal>
#include <exception>

#include <sys/socket.h>
#include <unistd.h>

namespace Pelmo {

namespace {

std::terminate_handler previousTerminateHandler = nullptr;

[[noreturn]] void logUnhandledException() {
    try {
        Services::logError("Unhandled exception", std::current_exception());
    } catch (...) {
    }
    if (previousTerminateHandler)
        previousTerminateHandler();
    std::abort();
}

// Written from the signal handler, read on the UI thread: the only async-signal-safe way to
// reach the event loop. Non-blocking, so a burst of signals can never stall the handler.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(terminationPipe[0], &byte, 1);
}

} // namespace

App::App(QObject* parent) : QObject(parent) {}

void App::OnFrameworkInitializationCompleted() {
    Services::LoggingConfiguration::ConfigureLogger();
    if (!previousTerminateHandler)
        previousTerminateHandler = std::set_terminate(&logUnhandledException);

    QTimer::singleShot(0, this, &App::onStartup);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &App::onExit);
    quitOnTerminationSignals();
    loadInstallationConfiguration();
    useUiLanguageForProtocolTexts();
}

// The protocol library's message texts follow the user-interface locale (Chinese for zh-CN).
void App::useUiLanguageForProtocolTexts() {
    const QStringList languages = QLocale::system().uiLanguages();
    const QString locale = languages.isEmpty() ? QLocale::system().name() : languages.constFirst();
    pelmo::dmtp::SetUiCulture(locale.toStdString());
}

void App::onStartup() {
    spdlog::info("Application starting up");
}

void App::onExit() {
    spdlog::info("Application is shutting down");
    closePrinterLinks();
}

void App::closePrinterLinks() {
    // The links first: a link disposed after its threads stopped would leave its last events
    // queued for ever.
    PrinterLinks::DmtpClientSet::process()->disposeAll();
    pelmo::dmtp::DmtpThreadPool::Shutdown();
}

void App::loadInstallationConfiguration() {
    const auto result = Services::AppConfig::load(Services::AppConfig::defaultPath());
    if (!result.config)
        Services::logError("Installation configuration not loaded: " + result.error.toStdString(), nullptr);
    Services::AppConfig::setCurrent(result.config);
}

// A terminal's Ctrl+C or a session's SIGTERM ends the desktop lifetime like the tray's quit,
// so the end is logged and the lock released in order.
void App::quitOnTerminationSignals() {
    if (terminationPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, terminationPipe) != 0) {
        terminationPipe[0] = terminationPipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier] {
        char byte = 0;
        [[maybe_unused]] const auto ignored = ::read(terminationPipe[1], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::exit(0);
    });

    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace Pelmo
