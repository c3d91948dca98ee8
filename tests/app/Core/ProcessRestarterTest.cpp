#include "app/Platform/PlatformTestEnvironment.h"

#include "Core/ProcessRestarter.h"
#include "Core/Program.h"
#include "Platform/SingleInstance/InstancePipeClient.h"
#include "Platform/SingleInstance/InstancePipeLoop.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/InstancePipeServer.h"
#include "Platform/SingleInstance/SingleInstanceLock.h"
#include "Services/Update/UpdateConfirmation.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QTimer>

#include <optional>
#include <vector>

using Pelmo::ProcessRestarter;
using Pelmo::Program;
using Pelmo::Platform::InstancePipeClient;
using Pelmo::Platform::InstancePipeLoop;
using Pelmo::Platform::InstancePipePath;
using Pelmo::Platform::InstancePipeServer;
using Pelmo::Platform::SingleInstanceLock;
using Pelmo::Services::UpdateConfirmation;

namespace {

// A private runtime folder, with this process standing in for the first instance's lock.
class RestartRuntime {
public:
    RestartRuntime() {
        const QString runtime = environment_.home() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PlatformTestEnvironment::set("XDG_RUNTIME_DIR", runtime);
        retaken_ = Program::RetakeInstanceAfterFailedRestart();
    }
    ~RestartRuntime() { Program::ReleaseInstanceForRestart(); }

    bool holdsTheLock() const { return retaken_; }
    static bool lockHeldHere() {
        return SingleInstanceLock::tryAcquire().outcome == SingleInstanceLock::Outcome::HeldElsewhere;
    }

private:
    PlatformTestEnvironment environment_;
    bool retaken_ = false;
};

// What the new copy does: it finds the one-time value in the environment it was started with
// and, once "its window is up", writes the line to the instance pipe.
enum class NewCopy { FailsToStart, Confirms, StaysSilent, SendsAnotherLine };

struct Observed {
    bool lockFreeAtStart = false;
    bool pipeClosedAtStart = false;
    QStringList started;
    std::vector<qint64> stopped;
};

ProcessRestarter::Options optionsFor(NewCopy copy, Observed& seen, const std::function<bool()>& pipeListens) {
    ProcessRestarter::Options options;
    options.confirmationTimeout = std::chrono::milliseconds(400);
    options.start = [copy, &seen,
                     pipeListens](const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& environment) -> std::optional<qint64> {
        seen.lockFreeAtStart =
            SingleInstanceLock::tryAcquire().outcome == SingleInstanceLock::Outcome::Acquired;
        seen.pipeClosedAtStart = !pipeListens();
        seen.started = QStringList{program} + arguments;
        if (copy == NewCopy::FailsToStart)
            return std::nullopt;
        const QByteArray value =
            environment.value(QString::fromLatin1(UpdateConfirmation::kEnvironmentVariable)).toLatin1();
        EXPECT_EQ(value.size(), 32);
        const QString pipe = InstancePipePath::current();
        const QString line = copy == NewCopy::Confirms
                                 ? QString::fromLatin1(UpdateConfirmation::lineFor(value))
                                 : QStringLiteral("pelmo://login?code=1");
        if (copy != NewCopy::StaysSilent) {
            EXPECT_TRUE(InstancePipeClient(pipe).sendLine(line));
        }
        return 4242;
    };
    options.stop = [&seen](qint64 pid, const QString&) { seen.stopped.push_back(pid); };
    return options;
}

// The lock and the pipe are free while the new copy starts, so it becomes the first instance;
// unless it confirms its start over the pipe within the bound, it is stopped and this process
// holds both again.
TEST(ProcessRestarter, HandsOverTheLockAndPipeAndTakesThemBackUnlessTheNewCopyConfirms) {
    RestartRuntime runtime;
    ASSERT_TRUE(runtime.holdsTheLock());
    InstancePipeServer server(InstancePipePath::current());
    ASSERT_TRUE(server.listen());
    Program::SetInstancePipeServer(&server);

    const struct {
        NewCopy copy;
        bool confirmed;
        const char* name;
    } cases[] = {{NewCopy::FailsToStart, false, "cannot start"},
                 {NewCopy::StaysSilent, false, "silent"},
                 {NewCopy::SendsAnotherLine, false, "another line"},
                 {NewCopy::Confirms, true, "confirms"}};
    for (const auto& c : cases) {
        Observed seen;
        ProcessRestarter restarter(optionsFor(c.copy, seen, [&server] { return server.isListening(); }));
        EXPECT_EQ(restarter.restart(QStringLiteral("/opt/pelmo/active/pelmo"), {QStringLiteral("a b")}),
                  c.confirmed)
            << c.name;
        EXPECT_TRUE(seen.lockFreeAtStart) << c.name;
        EXPECT_TRUE(seen.pipeClosedAtStart) << c.name;
        EXPECT_EQ(seen.started,
                  (QStringList{QStringLiteral("/opt/pelmo/active/pelmo"), QStringLiteral("a b")}));
        const bool startedButSilent = c.copy == NewCopy::StaysSilent || c.copy == NewCopy::SendsAnotherLine;
        EXPECT_EQ(seen.stopped, startedButSilent ? std::vector<qint64>{4242} : std::vector<qint64>{})
            << c.name;
        EXPECT_EQ(RestartRuntime::lockHeldHere(), !c.confirmed) << c.name;
        EXPECT_EQ(server.isListening(), !c.confirmed) << c.name;
    }
    Program::SetInstancePipeServer(nullptr);
}

// From the UI thread the wait for the new copy runs elsewhere: the event loop goes on.
TEST(ProcessRestarter, WaitsForTheNewCopyWithoutHoldingTheCallingThread) {
    RestartRuntime runtime;
    ASSERT_TRUE(runtime.holdsTheLock());
    for (const NewCopy copy : {NewCopy::StaysSilent, NewCopy::Confirms}) {
        Observed seen;
        ProcessRestarter restarter(optionsFor(copy, seen, [] { return false; }));
        int ticks = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
        ticking.start(20);
        const bool confirmed =
            QCoro::waitFor(restarter.restartAsync(QStringLiteral("/opt/pelmo/active/pelmo"), {}));
        EXPECT_EQ(confirmed, copy == NewCopy::Confirms);
        if (copy == NewCopy::StaysSilent) {
            // A held thread would run the timer once at most, after the wait.
            EXPECT_GE(ticks, 2) << "the event loop stood still during the 400 ms wait";
        }
        EXPECT_EQ(RestartRuntime::lockHeldHere(), !confirmed);
        if (confirmed) {
            EXPECT_TRUE(Program::RetakeInstanceAfterFailedRestart());
        }
    }
}

// The pipe that a WeChat sign-in serves is the process-wide loop's: a restart hands it over
// without anyone setting it by hand.
TEST(ProcessRestarter, HandsOverThePipeOfTheSignInLoop) {
    RestartRuntime runtime;
    ASSERT_TRUE(runtime.holdsTheLock());
    InstancePipeLoop* loop = InstancePipeLoop::instance();
    ASSERT_NE(loop, nullptr);
    loop->start();
    ASSERT_TRUE(loop->isListening());

    Observed seen;
    ProcessRestarter restarter(
        optionsFor(NewCopy::FailsToStart, seen, [loop] { return loop->isListening(); }));
    EXPECT_FALSE(restarter.restart(QStringLiteral("/opt/pelmo/active/pelmo"), {}));
    EXPECT_TRUE(seen.pipeClosedAtStart);
    EXPECT_TRUE(loop->isListening()) << "taken back after the failed start";
}

} // namespace
