/*
 * Checks how a restart hands the single-instance lock and the instance pipe to the new copy. The
 * start is a function given to the restarter, so no process is launched: the lambda looks at the
 * lock and pipe at the moment of the start, and its return value decides whether the start
 * succeeded. Each test first points the runtime directory into its own environment, then takes the
 * instance, and gives it up at the end because Program holds it beyond the test's local objects.
 */
#include "PlatformTestEnvironment.h"

#include "Core/ProcessRestarter.h"
#include "Core/Program.h"
#include "Platform/InstancePipeLoop.h"
#include "Platform/InstancePipePath.h"
#include "Platform/InstancePipeServer.h"
#include "Platform/SingleInstanceLock.h"

#include <gtest/gtest.h>

#include <QDir>

using Pelmo::ProcessRestarter;
using Pelmo::Program;
using Pelmo::Platform::InstancePipeLoop;
using Pelmo::Platform::InstancePipePath;
using Pelmo::Platform::InstancePipeServer;
using Pelmo::Platform::SingleInstanceLock;

namespace {

// The lock and the pipe are free while the new copy starts, so it becomes the first
// instance; when it cannot start, this process holds both again.
TEST(ProcessRestarter, HandsOverTheLockAndPipeAndTakesThemBackWhenTheStartFails) {
    PlatformTestEnvironment environment;
    const QString runtime = environment.home() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // A runtime directory is meant to be accessible to its owner alone, and mkpath leaves the
    // permissions to the umask. This and the variable are set before the lock and the pipe are
    // used.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PlatformTestEnvironment::set("XDG_RUNTIME_DIR", runtime);

    ASSERT_TRUE(Program::RetakeInstanceAfterFailedRestart()) << "stands in for the first instance's lock";
    InstancePipeServer server(InstancePipePath::current());
    ASSERT_TRUE(server.listen());
    Program::SetInstancePipeServer(&server);

    // The failing start has to come first: it ends with the lock and pipe taken back, which the
    // second round needs. After the successful one both stay released.
    for (const bool starts : {false, true}) {
        bool lockFreeAtStart = false;
        bool pipeClosedAtStart = false;
        QStringList started;
        ProcessRestarter restarter([&](const QString& program, const QStringList& arguments) {
            // The acquired lock is a temporary that ends with this statement, so the probe does
            // not keep the restarter from taking the lock back after a failed start.
            lockFreeAtStart =
                SingleInstanceLock::tryAcquire().outcome == SingleInstanceLock::Outcome::Acquired;
            pipeClosedAtStart = !server.isListening();
            started = QStringList{program} + arguments;
            return starts;
        });
        EXPECT_EQ(restarter.restart(QStringLiteral("/opt/pelmo/active/pelmo"), {QStringLiteral("a b")}),
                  starts);
        EXPECT_TRUE(lockFreeAtStart);
        EXPECT_TRUE(pipeClosedAtStart);
        EXPECT_EQ(started, (QStringList{QStringLiteral("/opt/pelmo/active/pelmo"), QStringLiteral("a b")}));
        // A second attempt from this same process also reports HeldElsewhere, so it can show who
        // has the lock: with starts false it is refused and held is true, with starts true it
        // succeeds and held is false.
        const bool held =
            SingleInstanceLock::tryAcquire().outcome == SingleInstanceLock::Outcome::HeldElsewhere;
        EXPECT_EQ(held, !starts) << (starts ? "handed over" : "taken back");
        EXPECT_EQ(server.isListening(), !starts);
    }
    // The server is a local object, so Program's pointer to it is cleared before it goes out of
    // scope.
    Program::SetInstancePipeServer(nullptr);
    Program::ReleaseInstanceForRestart();
}

// The pipe that a WeChat sign-in serves is the process-wide loop's: a restart hands it over
// without anyone setting it by hand.
TEST(ProcessRestarter, HandsOverThePipeOfTheSignInLoop) {
    PlatformTestEnvironment environment;
    const QString runtime = environment.home() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PlatformTestEnvironment::set("XDG_RUNTIME_DIR", runtime);
    ASSERT_TRUE(Program::RetakeInstanceAfterFailedRestart());

    InstancePipeLoop* loop = InstancePipeLoop::instance();
    ASSERT_NE(loop, nullptr);
    loop->start();
    ASSERT_TRUE(loop->isListening());

    bool pipeClosedAtStart = false;
    ProcessRestarter restarter([&](const QString&, const QStringList&) {
        // Read during the start, because the pipe is open again afterwards: a restart that never
        // closed it would pass the final check too.
        pipeClosedAtStart = !loop->isListening();
        return false;
    });
    EXPECT_FALSE(restarter.restart(QStringLiteral("/opt/pelmo/active/pelmo"), {}));
    EXPECT_TRUE(pipeClosedAtStart);
    EXPECT_TRUE(loop->isListening()) << "taken back after the failed start";
    Program::ReleaseInstanceForRestart();
}

} // namespace
