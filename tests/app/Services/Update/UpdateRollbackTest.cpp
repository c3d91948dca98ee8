/*
 * Checks that a new release stays active only if its program confirms its start, and that the
 * previous one returns otherwise. The new copy gets a value in its environment and sends it back
 * as a line over the instance pipe, while a file named unconfirmed in the installation root marks
 * the release until then. The first tests play the old copy that waits, with the real restarter
 * and its start or stop replaced. The later ones play the next start, which either rolls back a
 * mark left behind or is itself the awaited copy.
 */
#include "app/LogCapture.h"
#include "app/Services/Update/UpdateTestSupport.h"

#include "Core/ProcessRestarter.h"
#include "Core/Program.h"
#include "Platform/SingleInstance/InstancePipeClient.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/SingleInstanceLock.h"
#include "Platform/SingleInstance/StartConfirmationListener.h"
#include "Services/Update/UnconfirmedRelease.h"
#include "Services/Update/UpdateConfirmation.h"

#include <gtest/gtest.h>

#include <QTest>

using Pelmo::ProcessRestarter;
using Pelmo::Program;
using Pelmo::Platform::InstallLayout;
using Pelmo::Platform::InstancePipeClient;
using Pelmo::Platform::InstancePipePath;
using Pelmo::Platform::SingleInstanceLock;
using Pelmo::Platform::StartConfirmationListener;
using Pelmo::Services::UnconfirmedRelease;
using Pelmo::Services::UpdateConfirmation;

namespace {

// This process as the first instance: the lock held in a private runtime folder.
class FirstInstanceRuntime {
public:
    // The runtime folder has to exist and be named in the environment before the lock is taken,
    // because the lock is to lie there and not in the user's real one. The rights are for the
    // owner alone, as is usual for XDG_RUNTIME_DIR.
    FirstInstanceRuntime() {
        const QString runtime = environment_.home() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PlatformTestEnvironment::set("XDG_RUNTIME_DIR", runtime);
        held_ = Program::RetakeInstanceAfterFailedRestart();
    }
    // The destructor body runs before the members are destroyed, so the lock is released while the
    // private environment still exists.
    ~FirstInstanceRuntime() { Program::ReleaseInstanceForRestart(); }
    bool held() const { return held_; }

private:
    // Members are built in the order of declaration, so the environment is ready when the
    // constructor body asks for its home.
    PlatformTestEnvironment environment_;
    bool held_ = false;
};

bool markedUnconfirmed(const UpdateScenario& s) {
    return QFileInfo::exists(s.install.root() + QStringLiteral("/unconfirmed"));
}

// The release's program starts and ends at once, leaving a note of what it was given.
TEST(UpdateRollback, ANewReleaseWhoseProgramExitsAtOnceIsRolledBackAndThisCopyStays) {
    LogCapture log;
    FirstInstanceRuntime runtime;
    ASSERT_TRUE(runtime.held());
    UpdateScenario s;
    // The script writes the value it got to a file named ran beside itself. It uses printf without
    // a newline, so the size of the file is the length of the value.
    const QByteArray program =
        "#!/bin/sh\nprintf %s \"$PELMO_UPDATE_CONFIRMATION\" > \"$(dirname \"$0\")/ran\"\n";
    FeedRelease::make(s.key, "1.2.0", makeZip({{"pelmo", program, AE_IFREG, 0755}})).serve(s.server);
    std::vector<qint64> stopped;
    ProcessRestarter::Options options;
    // The program will not confirm, so the test runs through this whole wait; a short one keeps it
    // quick.
    options.confirmationTimeout = std::chrono::milliseconds(1500);
    // Only the stop step is replaced, to record the process it was called for. The start step is
    // untouched, so the script really runs.
    options.stop = [&stopped](qint64 pid, const QString&) { stopped.push_back(pid); };
    s.restarterInUse = std::make_shared<ProcessRestarter>(options);

    const auto [tip, exitCode] = s.checkFromSettingsPage(s.installedExecutable());

    EXPECT_EQ(tip, QStringLiteral("抱歉，检查更新失败"));
    EXPECT_FALSE(exitCode) << "this copy must stay";
    EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.0.0"));
    EXPECT_FALSE(markedUnconfirmed(s));
    // Giving up on the new copy has to stop it once, even though the script may have ended long
    // before.
    EXPECT_EQ(stopped.size(), 1u);
    QFile note(s.install.root() + QStringLiteral("/versions/1.2.0/ran"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly)) << "the new release never ran";
    EXPECT_EQ(note.readAll().size(), 32) << "the confirmation value was not handed over";
    // The lock is given up for the new copy during the restart. Finding it held again shows that
    // this copy got it back, so no third copy can become the first instance.
    EXPECT_EQ(SingleInstanceLock::tryAcquire().outcome, SingleInstanceLock::Outcome::HeldElsewhere)
        << "the lock was not taken back";
    EXPECT_TRUE(log.contains("[error] The updated program did not confirm its start")) << log.text();
}

// A new copy that confirms: this one ends, the mark goes, and the long steps showed their progress.
TEST(UpdateRollback, ANewReleaseThatConfirmsTakesOverAndTheStepsShowTheirProgress) {
    FirstInstanceRuntime runtime;
    ASSERT_TRUE(runtime.held());
    UpdateScenario s;
    FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive()).serve(s.server);
    bool markedWhileStarting = false;
    ProcessRestarter::Options options;
    // This stands in for the new copy: it takes the value from the environment prepared for it and
    // sends the matching line, then returns a made-up process number. The line is sent from inside
    // the start call, so the waiting side has to be listening before it starts anything.
    options.start = [&s,
                     &markedWhileStarting](const QString&, const QStringList&,
                                           const QProcessEnvironment& environment) -> std::optional<qint64> {
        // The mark is looked at here because it has to exist before the new copy runs. If it were
        // set later, a crash in between would leave an unconfirmed release that the next start
        // could not recognise.
        markedWhileStarting = markedUnconfirmed(s);
        const QByteArray value =
            environment.value(QString::fromLatin1(UpdateConfirmation::kEnvironmentVariable)).toLatin1();
        InstancePipeClient(InstancePipePath::current())
            .sendLine(QString::fromLatin1(UpdateConfirmation::lineFor(value)));
        return 99;
    };
    s.restarterInUse = std::make_shared<ProcessRestarter>(options);

    const auto [tip, exitCode] = s.checkFromSettingsPage(s.installedExecutable());

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.2.0"));
    EXPECT_TRUE(markedWhileStarting);
    EXPECT_FALSE(markedUnconfirmed(s));
    for (const char* expected : {"发现新版本，更新中...", "正在校验新版本... 0%", "正在校验新版本... 100%",
                                 "正在安装新版本... 100%", "正在启动新版本..."})
        EXPECT_TRUE(s.tips.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                  << s.tips.join('\n').toStdString();
    // indexOf finds the first match, so being equal to the last index means that this tip came
    // once and at the very end.
    EXPECT_EQ(s.tips.indexOf(QStringLiteral("正在启动新版本...")), s.tips.size() - 1);
}

// Applying at start-up marks the new release until the new copy confirms; a confirmed restart
// clears the mark.
TEST(UpdateRollback, ApplyingAtStartMarksTheReleaseUnconfirmedUntilItsCopyConfirms) {
    UpdateScenario s;
    leavePending(s, FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive()));
    std::optional<UnconfirmedRelease> markWhileStarting;
    // The mark exists only during the restart, so it is read from inside that call; after run
    // returns it is gone.
    s.restarter->whileRestarting = [&] {
        markWhileStarting = UnconfirmedRelease::find(InstallLayout(s.install.root()));
    };
    std::optional<int> exitCode;
    startupOf(s, exitCode).run(kArguments, true);
    // The optional is dereferenced below, so the test has to stop here if no mark was found.
    ASSERT_TRUE(markWhileStarting);
    EXPECT_EQ(markWhileStarting->candidate, QStringLiteral("1.2.0"));
    EXPECT_EQ(markWhileStarting->previous, QStringLiteral("1.0.0"));
    EXPECT_FALSE(markedUnconfirmed(s));
    EXPECT_EQ(exitCode, 0);
}

// A start that finds an active release that never confirmed (the previous copy died while it
// waited) rolls it back before anything else, and starts the previous release when it is
// itself the one given up.
TEST(UpdaterStartup, RollsBackAnUnconfirmedReleaseBeforeAnythingElse) {
    // running is the release this process claims to be, active the one in place before the start.
    // relaunches says whether this start has to hand over to the previous release.
    struct Case {
        const char* name;
        const char* running;
        const char* active;
        const char* expectedActive;
        bool relaunches;
    };
    // The mark names 1.2.0 as the new release and 1.0.0 as the previous one in each case. If 1.2.0
    // is active it is rolled back, and a relaunch is needed only when the running copy is 1.2.0
    // itself. If 1.0.0 is already active, the mark is out of date and is just removed.
    const Case cases[] = {
        {"running the unconfirmed release", "1.2.0", "1.2.0", "1.0.0", true},
        {"running the previous release", "1.0.0", "1.2.0", "1.0.0", false},
        {"mark that no longer applies", "1.2.0", "1.0.0", "1.0.0", false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        UpdateScenario s;
        const InstallLayout layout(s.install.root());
        QDir().mkpath(layout.versionDirectory(QStringLiteral("1.2.0")));
        PlatformTestEnvironment::write(s.install.executable(QStringLiteral("1.2.0")), "#!/bin/sh\n");
        layout.activate(QString::fromUtf8(c.active));
        UnconfirmedRelease::mark(layout, QStringLiteral("1.2.0"), QStringLiteral("1.0.0"));
        // A newer release also waits, to test the order: if it were applied first, the restarter
        // would have been called before the rollback.
        leavePending(s, FeedRelease::make(s.key, "1.3.0", FeedRelease::goodArchive()));
        s.restarter->succeeds = false; // the waiting release is applied and given up again

        Pelmo::Services::UpdaterStartupLinux::Options options;
        options.executablePath = s.install.executable(QString::fromUtf8(c.running));
        options.runningVersion = Pelmo::Services::UpdateVersion::parse(QString::fromUtf8(c.running));
        // The key is copied into the callback, so the callback does not depend on the scenario.
        options.publicKey = [key = s.key.publicKeyBase64()] { return key; };
        options.restarter = s.restarter;
        options.exit = [](int) {};
        std::vector<QStringList> relaunched;
        bool untouchedAtRelaunch = false;
        // The state is sampled at the moment of the relaunch: 1.0.0 has to be active again, the
        // restarter unused and the waiting release still in its folder.
        options.relaunch = [&](const QString& program, const QStringList& arguments) {
            relaunched.push_back(QStringList{program} + arguments);
            untouchedAtRelaunch = s.install.activeVersion() == QStringLiteral("1.0.0") &&
                                  s.restarter->calls.empty() && !s.install.updatesFiles().isEmpty();
        };
        Pelmo::Services::UpdaterStartupLinux(std::move(options)).run(kArguments, true);

        EXPECT_FALSE(markedUnconfirmed(s)) << c.name;
        if (c.relaunches) {
            ASSERT_EQ(relaunched.size(), 1u) << c.name;
            // The relaunch uses the launcher path and passes on the original arguments, so the
            // user's request is not lost in the rollback.
            EXPECT_EQ(relaunched[0], QStringList{layout.launcher()} + kArguments) << c.name;
            EXPECT_TRUE(untouchedAtRelaunch) << c.name << ": something ran before the rollback";
            EXPECT_TRUE(log.contains("[warning] Release 1.2.0 never confirmed its start")) << c.name;
        } else {
            EXPECT_TRUE(relaunched.empty()) << c.name;
            // No relaunch ends these runs, so they go on to the waiting 1.3.0. Its restart fails,
            // and the active release has to be 1.0.0 once more.
            EXPECT_EQ(s.install.activeVersion(), QString::fromUtf8(c.expectedActive)) << c.name;
        }
    }
}

// The start an update waits on changes nothing in the folders, and its confirmation reaches
// the waiting copy and clears the mark.
TEST(UpdaterStartup, TheAwaitedStartChangesNothingAndItsConfirmationClearsTheMark) {
    PlatformTestEnvironment environment;
    UpdateScenario s;
    const InstallLayout layout(s.install.root());
    PlatformTestEnvironment::write(s.install.executable(QStringLiteral("1.2.0")), "#!/bin/sh\n");
    // An ordinary start keeps only the active, running and previous releases, so this old folder
    // would show whether tidying took place.
    QDir().mkpath(layout.versionDirectory(QStringLiteral("0.9.0")));
    layout.activate(QStringLiteral("1.2.0"));
    UnconfirmedRelease::mark(layout, QStringLiteral("1.2.0"), QStringLiteral("1.0.0"));
    // The variable is what tells start-up that another copy is waiting for it.
    qputenv(UpdateConfirmation::kEnvironmentVariable, "0123456789abcdef");

    std::optional<int> exitCode;
    Pelmo::Services::UpdaterStartupLinux::Options options;
    // No restarter or key is set, since this start is not meant to apply anything.
    options.executablePath = s.install.executable(QStringLiteral("1.2.0"));
    options.runningVersion = Pelmo::Services::UpdateVersion::parse(QStringLiteral("1.2.0"));
    options.exit = [&exitCode](int code) { exitCode = code; };
    options.relaunch = [](const QString&, const QStringList&) { ADD_FAILURE() << "relaunched"; };
    Pelmo::Services::UpdaterStartupLinux(std::move(options)).run(kArguments, true);

    // run takes the value out of the environment so that programs started later do not get it, but
    // the process still remembers that a confirmation is due.
    EXPECT_FALSE(qEnvironmentVariableIsSet(UpdateConfirmation::kEnvironmentVariable)) << "would be inherited";
    EXPECT_TRUE(UpdateConfirmation::isAwaited());
    EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.2.0"));
    // Starting alone does not clear the mark; that is left to confirmHealthyStart below.
    EXPECT_TRUE(markedUnconfirmed(s));
    EXPECT_TRUE(QFileInfo::exists(layout.versionDirectory(QStringLiteral("0.9.0")))) << "pruned";
    EXPECT_FALSE(exitCode);

    const QString pipe = environment.home() + QStringLiteral("/pipe");
    StartConfirmationListener waiting(pipe);
    // The listener has to be ready before the confirmation is sent. Both ends live in this thread,
    // so the line waits in the connection until waitFor reads it.
    ASSERT_TRUE(waiting.listen());
    EXPECT_TRUE(UpdateConfirmation::confirmHealthyStart(pipe, s.install.executable(QStringLiteral("1.2.0"))));
    EXPECT_TRUE(waiting.waitFor(UpdateConfirmation::lineFor("0123456789abcdef"),
                                std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_FALSE(markedUnconfirmed(s));
    EXPECT_FALSE(UpdateConfirmation::isAwaited());
    // The first confirmation used up the remembered value, so a second call has nothing to send
    // and returns false.
    EXPECT_FALSE(UpdateConfirmation::confirmHealthyStart(pipe, s.install.executable(QStringLiteral("1.2.0"))))
        << "a second confirmation";
}

} // namespace
