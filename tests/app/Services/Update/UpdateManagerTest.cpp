/*
 * Takes an update through its whole course, from a served or waiting release to the active version
 * on disk, in an installation that starts at 1.0.0. The UpdateFeed tests trigger the check from
 * the settings page and compare the tip, exit code, log and folders. The UpdaterStartup tests
 * leave a release waiting and call run, which applies it, refuses it or only tidies up. The
 * scenario's restarter records restart calls, and its succeeds flag decides how they end. An empty
 * exit code means the program was not told to end.
 */
#include "app/LogCapture.h"
#include "app/Services/Update/UpdateTestSupport.h"

#include "Services/Update/PendingUpdate.h"
#include "Services/Update/UpdaterStartupLinux.h"
#include "Services/Update/WebFeedUpdateManager.h"
#include "ViewModels/SettingsViewViewModel.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using Pelmo::Platform::InstallLayout;
using Pelmo::Services::PendingUpdate;
using Pelmo::Services::UpdateManager;
using Pelmo::Services::UpdateRestarter;
using Pelmo::Services::UpdaterStartupLinux;
using Pelmo::Services::UpdateVersion;
using Pelmo::Services::WebFeedUpdateManager;
using Pelmo::ViewModels::SettingsViewViewModel;

namespace {

TEST(UpdateFeed, ANewerReleaseIsDownloadedAppliedAndStartedInPlaceOfThisOne) {
    LogCapture log;
    UpdateScenario s;
    FeedRelease::make(s.key, QStringLiteral("1.2.0"), FeedRelease::goodArchive()).serve(s.server);
    const auto [tip, exitCode] = s.checkFromSettingsPage(s.installedExecutable());

    // value(0) gives an empty string when no tip was shown, so the check fails instead of reading
    // past the end of the list.
    EXPECT_EQ(s.tips.value(0), QStringLiteral("发现新版本，更新中..."));
    EXPECT_EQ(tip, QStringLiteral("正在启动新版本...")) << "the last step before this copy ends";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.2.0"));
    // The executable bit has to survive packing and unpacking, or the new release could not be
    // started.
    EXPECT_TRUE(QFileInfo(s.install.executable(QStringLiteral("1.2.0"))).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(s.installedExecutable())) << "the previous release is kept for rollback";
    EXPECT_TRUE(s.install.updatesFiles().isEmpty());
    // This is an ASSERT because the next lines index the first call.
    ASSERT_EQ(s.restarter->calls.size(), 1u);
    // The restart goes through the active path, not through versions/1.2.0, so the same path leads
    // to whichever release is active.
    EXPECT_EQ(s.restarter->calls[0].program, s.install.root() + QStringLiteral("/active/pelmo"));
    EXPECT_EQ(s.restarter->calls[0].arguments, kArguments);
    for (const char* line :
         {"[info] init update manager", "[info] newVersion: 修复若干问题", "[info] download completed"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
}

TEST(UpdateFeed, EveryOtherOutcomeBecomesItsTipAndChangesNothing) {
    // Each case prepares the feed, says whether the running program lies inside the installation,
    // and names the tip and log line expected. The checks on the folders are the same for them
    // all.
    struct Case {
        const char* name;
        std::function<void(UpdateScenario&)> prepare;
        bool installed;
        const char* tip;
        const char* logLine;
    };
    const QByteArray archive = FeedRelease::goodArchive();
    const char* failed = "抱歉，检查更新失败";
    const char* failedLine = "[error] Failed to update app";
    const std::vector<Case> cases = {
        {"same version",
         [&](UpdateScenario& s) { FeedRelease::make(s.key, "1.0.0", archive).serve(s.server); }, true,
         "已经是最新版本啦", "[info] newVersion is null"},
        {"older version",
         [&](UpdateScenario& s) { FeedRelease::make(s.key, "0.9.9", archive).serve(s.server); }, true,
         "已经是最新版本啦", "[info] newVersion is null"},
        {"not installed",
         [&](UpdateScenario& s) { FeedRelease::make(s.key, "1.2.0", archive).serve(s.server); }, false,
         "此版本不支持更新，请从官网下载安装包，重新安装", "[error] This is not an installed version"},
        {"empty feed", [](UpdateScenario&) {}, true, failed, failedLine},
        {"signed by another key",
         [&](UpdateScenario& s) {
             // The release is built correctly first and then spoiled in one place. Here the
             // signature covers the right bytes and is well formed, but comes from a freshly made
             // key.
             auto release = FeedRelease::make(s.key, "1.2.0", archive);
             release.signature = UpdateSigningKey().signBase64(release.manifest);
             release.serve(s.server);
         },
         true, failed, failedLine},
        {"manifest changed after signing",
         [&](UpdateScenario& s) {
             auto release = FeedRelease::make(s.key, "1.2.0", archive);
             // The new text has the same length and still names a version above 1.0.0, so the
             // manifest stays readable and newer. Only the signature no longer fits it.
             release.manifest.replace("1.2.0", "1.3.0");
             release.serve(s.server);
         },
         true, failed, failedLine},
        {"archive with another hash",
         [&](UpdateScenario& s) {
             auto release = FeedRelease::make(s.key, "1.2.0", archive);
             // Flipping one bit keeps the length, so a size check would pass and the hash has to
             // catch it.
             release.archive[10] = char(release.archive[10] ^ 1);
             release.serve(s.server);
         },
         true, failed, failedLine},
        {"archive longer than announced",
         [&](UpdateScenario& s) {
             auto release = FeedRelease::make(s.key, "1.2.0", archive);
             // The manifest was made before these four bytes were added, so it still announces the
             // shorter size and the hash of the shorter archive.
             release.archive += "tail";
             release.serve(s.server);
         },
         true, failed, failedLine},
        {"archive escaping its folder",
         [&](UpdateScenario& s) {
             // Signature, size and hash are right for this archive, so the refusal has to come
             // from unpacking. The good program entry comes first, so finding the program is not
             // enough to accept the archive.
             FeedRelease::make(s.key, "1.2.0", makeZip({{"pelmo", "x", AE_IFREG, 0755}, {"../evil", "x"}}))
                 .serve(s.server);
         },
         true, failed, failedLine},
        {"archive with a link",
         [&](UpdateScenario& s) {
             // The entry has the expected program name but is a link to a program outside the
             // release folder.
             FeedRelease::make(s.key, "1.2.0", makeZip({{"pelmo", {}, AE_IFLNK, 0777, "/bin/sh"}}))
                 .serve(s.server);
         },
         true, failed, failedLine},
        {"archive without the program",
         [&](UpdateScenario& s) {
             FeedRelease::make(s.key, "1.2.0", makeZip({{"readme.txt", "x"}})).serve(s.server);
         },
         true, failed, failedLine},
        {"only a macOS release",
         [&](UpdateScenario& s) {
             // The release itself is good but lies under the mac path, so the Linux check finds
             // nothing to read where it looks.
             FeedRelease::make(s.key, "1.2.0", archive).serve(s.server, "/client/app/pelmo/mac");
         },
         true, failed, failedLine},
        {"new copy does not start",
         [&](UpdateScenario& s) {
             FeedRelease::make(s.key, "1.2.0", archive).serve(s.server);
             // Everything up to the restart succeeds here, so this case needs the new release to
             // be undone after it was put in place.
             s.restarter->succeeds = false;
         },
         true, failed, failedLine},
    };
    // Log, installation and feed are made anew for each case, so nothing left by one can satisfy
    // or break the checks of the next.
    for (const Case& c : cases) {
        LogCapture log;
        UpdateScenario s;
        c.prepare(s);
        QTemporaryDir elsewhere;
        // A program in an unrelated temporary folder stands for a copy that was not installed.
        const QString executable = c.installed
                                       ? s.installedExecutable()
                                       : PlatformTestEnvironment::write(elsewhere.filePath("pelmo"), "x");
        const auto [tip, exitCode] = s.checkFromSettingsPage(executable);

        EXPECT_EQ(tip, QString::fromUtf8(c.tip)) << c.name;
        EXPECT_TRUE(log.contains(c.logLine)) << c.name << "\n" << log.text();
        // This tests whether a value is present, not whether it is zero: an exit code of 0 would
        // fail here too.
        EXPECT_FALSE(exitCode) << c.name;
        EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.0.0")) << c.name;
        EXPECT_TRUE(s.install.updatesFiles().isEmpty()) << c.name;
        // From a release folder directly under versions, ../evil would land here. Neither that
        // file nor a partly unpacked 1.2.0.tmp may remain.
        EXPECT_FALSE(QFileInfo::exists(s.install.root() + QStringLiteral("/versions/evil"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(s.install.root() + QStringLiteral("/versions/1.2.0.tmp"))) << c.name;
    }
}

TEST(UpdaterStartup, AppliesAWaitingReleaseOnceAndRestarts) {
    UpdateScenario s;
    leavePending(s, FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive()));
    std::optional<int> exitCode;
    startupOf(s, exitCode).run(kArguments, true);

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.2.0"));
    ASSERT_EQ(s.restarter->calls.size(), 1u);
    EXPECT_EQ(s.restarter->calls[0].arguments, kArguments);
    EXPECT_TRUE(s.install.updatesFiles().isEmpty());

    // The optional still holds 0 from the first run, so without the reset the next check would
    // fail even if nothing happened.
    exitCode.reset();
    startupOf(s, exitCode).run(kArguments, true);
    EXPECT_FALSE(exitCode) << "nothing is waiting any more";
    EXPECT_EQ(s.restarter->calls.size(), 1u);
}

TEST(UpdaterStartup, ATamperedOrStaleWaitingReleaseIsDeletedAndTheProgramStartsAsUsual) {
    // In each case the waiting files are spoiled in one way. Start-up therefore has to check
    // signature, version and archive again and cannot rely on what was checked when the release
    // was downloaded.
    const std::vector<std::pair<const char*, std::function<void(UpdateScenario&)>>> cases = {
        {"archive replaced",
         [](UpdateScenario& s) {
             auto release = FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive());
             // The replacement is a valid zip with other content, set after the manifest was made,
             // so it would unpack without trouble. Only its mismatch with the manifest gives it
             // away.
             release.archive = FeedRelease::goodArchive("swapped");
             leavePending(s, release);
         }},
        {"signature of another key",
         [](UpdateScenario& s) {
             auto release = FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive());
             release.signature = UpdateSigningKey().signBase64(release.manifest);
             leavePending(s, release);
         }},
        {"not newer",
         [](UpdateScenario& s) {
             // The waiting version equals the installed 1.0.0, so a release has to be strictly
             // newer to be applied.
             leavePending(s, FeedRelease::make(s.key, "1.0.0", FeedRelease::goodArchive()));
         }},
        {"archive missing",
         [](UpdateScenario& s) {
             auto release = FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive());
             leavePending(s, release);
             // The file goes after leavePending has written it, which leaves a valid manifest and
             // signature that point to nothing.
             QFile::remove(s.install.root() + QStringLiteral("/updates/pelmo-linux.zip"));
         }},
    };
    for (const auto& [name, prepare] : cases) {
        LogCapture log;
        UpdateScenario s;
        prepare(s);
        std::optional<int> exitCode;
        startupOf(s, exitCode).run(kArguments, true);
        EXPECT_FALSE(exitCode) << name;
        EXPECT_TRUE(s.restarter->calls.empty()) << name;
        EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.0.0")) << name;
        // Refused files are removed, so the next start does not meet the same release again.
        EXPECT_TRUE(s.install.updatesFiles().isEmpty()) << name;
        EXPECT_TRUE(log.contains("[error] Downloaded update refused")) << name;
    }
}

TEST(UpdaterStartup, KeepsTheActiveTheRunningAndThePreviousReleaseOnly) {
    UpdateScenario s;
    // Version 1.0.0 is both active and running. Of the older ones 0.10.0 is the highest by number
    // and is kept, though as text 0.9.0 would come later. 1.2.0 is newer but not active, so it
    // goes, as do the .tmp folder and the name that is no version.
    for (const char* version : {"0.8.0", "0.9.0", "0.10.0", "1.0.0.tmp", "1.2.0", "notes"})
        QDir().mkpath(s.install.root() + QStringLiteral("/versions/") + QString::fromUtf8(version));
    std::optional<int> exitCode;
    startupOf(s, exitCode).run(kArguments, true);
    EXPECT_EQ(QDir(s.install.root() + QStringLiteral("/versions"))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("0.10.0"), QStringLiteral("1.0.0")}));
    // Tidying the folders alone does not end the program.
    EXPECT_FALSE(exitCode);
}

TEST(UpdaterStartup, RollsBackWhenTheNewCopyCannotStart) {
    UpdateScenario s;
    // The restart fails after the release was applied, so run has to make 1.0.0 active again and
    // let this copy go on, which the empty exit code shows.
    s.restarter->succeeds = false;
    leavePending(s, FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive()));
    std::optional<int> exitCode;
    startupOf(s, exitCode).run(kArguments, true);
    EXPECT_FALSE(exitCode);
    EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.0.0"));
}

TEST(UpdaterStartup, EndsAtOnceForAnInstallerHookAndIgnoresOtherArguments) {
    UpdateScenario s;
    leavePending(s, FeedRelease::make(s.key, "1.2.0", FeedRelease::goodArchive()));
    std::optional<int> exitCode;
    // A release is waiting and automatic apply is on, yet the hook argument wins: the program ends
    // with 0 and nothing is restarted.
    startupOf(s, exitCode).run({QStringLiteral("--pelmo-hook=install")}, true);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(s.restarter->calls.empty());

    exitCode.reset();
    // This argument is not a hook, so start-up goes on. The second parameter is false, so no
    // release is put in place and 1.0.0 stays active.
    startupOf(s, exitCode).run({QStringLiteral("pelmo://x")}, false);
    EXPECT_FALSE(exitCode) << "automatic apply switched off";
    EXPECT_EQ(s.install.activeVersion(), QStringLiteral("1.0.0"));
}

} // namespace
