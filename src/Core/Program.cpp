#include "Core/Program.h"

#include "Common/LogText.h"
#include "Core/App.h"
#include "Core/ProcessRestarter.h"
#include "Core/WindowShell.h"
#include "Logging/LogError.h"
#include "Platform/SingleInstance/InstancePipeClient.h"
#include "Platform/SingleInstance/InstancePipeLoop.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/InstancePipeServer.h"
#include "Platform/SingleInstance/SingleInstanceLock.h"
#include "Services/API.h"
#include "Services/LogFiles/LoggingConfiguration.h"
#include "Services/Update/UpdateRestarter.h"
#include "Services/Update/UpdaterStartup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>

#include <spdlog/spdlog.h>

namespace Pelmo {

namespace {

constexpr std::chrono::milliseconds kPipeConnectTimeout{1000};

// Held by the first instance for as long as its desktop application runs.
std::unique_ptr<Platform::SingleInstanceLock>& singleInstanceLock() {
    static std::unique_ptr<Platform::SingleInstanceLock> lock;
    return lock;
}

QPointer<Platform::InstancePipeServer>& instancePipeServer() {
    static QPointer<Platform::InstancePipeServer> server;
    return server;
}

// Whether the pipe listened when a restart stopped it, so a failed restart reopens it.
bool& pipeStoppedForRestart() {
    static bool stopped = false;
    return stopped;
}

struct ReleaseSingleInstanceLock {
    ~ReleaseSingleInstanceLock() { singleInstanceLock().reset(); }
};

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A second start only forwards; it needs an event dispatcher for the pipe's socket but no
// display, so it must not build the desktop application.
int forwardToRunningInstance(int& argc, char** argv, const QStringList& arguments) {
    QCoreApplication forwarding(argc, argv);
    Program::SendUrlToRunningInstance(arguments.join(QLatin1Char('\n')));
    return 0;
}

int runFirstInstance(int& argc, char** argv) {
    ReleaseSingleInstanceLock release; // also when the UI loop ends by an exception
    auto application = Program::BuildUiApp(argc, argv);
    App app;
    app.OnFrameworkInitializationCompleted();
    // The one sign-in of this process: the windows' view models and the REST client share it.
    const auto signIn = std::make_shared<Services::SignInState>();
    Services::API::setIdentity(signIn);
    WindowShell shell(WindowShell::Options{.signIn = signIn});
    if (!shell.start())
        return 1;
    return QApplication::exec();
}

} // namespace

int Program::Main(int& argc, char** argv) {
    const QStringList arguments = argumentsOf(argc, argv);
    Services::LoggingConfiguration::ConfigureLogger();
    const auto updaterStartup = Services::UpdaterStartup::create();
    updaterStartup->handleInstallerHook(arguments);
    Services::UpdateRestarter::setCurrent(std::make_shared<ProcessRestarter>());

    auto attempt = Platform::SingleInstanceLock::tryAcquire();
    switch (attempt.outcome) {
    case Platform::SingleInstanceLock::Outcome::HeldElsewhere:
        return forwardToRunningInstance(argc, argv, arguments);
    case Platform::SingleInstanceLock::Outcome::Failed:
        // Without the lock this start cannot tell whether it is the first; starting is more
        // useful to the user than silently forwarding to nobody.
        Services::logError("Single-instance lock unavailable: " + attempt.error.toStdString(), nullptr);
        break;
    case Platform::SingleInstanceLock::Outcome::Acquired:
        singleInstanceLock() = std::move(attempt.lock);
        // Only the lock's holder changes the install folders: a second start that forwards
        // must not prune or unpack under the first one's feet.
        updaterStartup->run(arguments, /*applyDownloadedUpdate=*/true);
        break;
    }
    return runFirstInstance(argc, argv);
}

std::unique_ptr<QApplication> Program::BuildUiApp(int& argc, char** argv) {
    // The toolkit's own diagnostics: warnings and above only.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    auto application = std::make_unique<QApplication>(argc, argv);

    QFont font = QApplication::font();
    QStringList families{font.family(), QStringLiteral("Microsoft YaHei")};
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty() && !families.contains(chinese.front()))
        families << chinese.front();
    font.setFamilies(families);
    QApplication::setFont(font);
    return application;
}

bool Program::SendUrlToRunningInstance(const QString& text) {
    return SendUrlToRunningInstance(text, Platform::InstancePipePath::current(), kPipeConnectTimeout);
}

bool Program::SendUrlToRunningInstance(const QString& text, const QString& socketPath,
                                       std::chrono::milliseconds connectTimeout) {
    try {
        using Delivery = Platform::InstancePipeClient::Delivery;
        const Delivery delivery = Platform::InstancePipeClient(socketPath, connectTimeout).deliverLine(text);
        if (delivery == Delivery::NoListener)
            return false;
        // The query may carry a one-time sign-in code: it stays out of the log. The arguments
        // come from whoever started us, so their line ends cannot forge log lines.
        const qsizetype query = text.indexOf(QLatin1Char('?'));
        const std::string shown =
            pelmo::logtext::escapeControls((query < 0 ? text : text.left(query)).toStdString());
        if (delivery == Delivery::NotTaken) {
            spdlog::warn("args not taken by the running instance = {}", shown);
            return false;
        }
        spdlog::info("args write to pipe = {}", shown);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// A server set by hand wins; otherwise the one the sign-in's pipe loop serves, if any.
Platform::InstancePipeServer* pipeServerToHandOver() {
    if (Platform::InstancePipeServer* server = instancePipeServer())
        return server;
    Platform::InstancePipeLoop* loop = Platform::InstancePipeLoop::existing();
    return loop ? loop->server() : nullptr;
}

} // namespace

void Program::SetInstancePipeServer(Platform::InstancePipeServer* server) {
    instancePipeServer() = server;
}

void Program::ReleaseInstanceForRestart() {
    Platform::InstancePipeServer* server = pipeServerToHandOver();
    pipeStoppedForRestart() = server && server->isListening();
    if (pipeStoppedForRestart())
        server->close();
    singleInstanceLock().reset();
}

bool Program::RetakeInstanceAfterFailedRestart() {
    auto attempt = Platform::SingleInstanceLock::tryAcquire();
    const bool retaken = attempt.outcome == Platform::SingleInstanceLock::Outcome::Acquired;
    if (retaken)
        singleInstanceLock() = std::move(attempt.lock);
    else
        spdlog::error("Single-instance lock not retaken after a failed restart: {}",
                      attempt.error.toStdString());
    Platform::InstancePipeServer* server = pipeServerToHandOver();
    if (pipeStoppedForRestart() && server) {
        QString error;
        if (!server->listen(&error))
            spdlog::error("Instance pipe not reopened after a failed restart: {}", error.toStdString());
    }
    pipeStoppedForRestart() = false;
    return retaken;
}

} // namespace Pelmo
