/*
 * Exercises the synchronous controller: path joining, whole-file access, and the table that maps
 * an owner and a handle to a live locator. Pull and PushTo register locators for owner_ or other_,
 * and the tests then look them up, release them, contend for a target or let them go idle. Time
 * comes from now_ and sweeps are called by hand, so idle limits are checked to the millisecond;
 * one test uses a real timer. FilePool's reference counts show whether files were let go.
 */
#include "dmtp/files/resources/FileResourceTestFiles.h"
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/files/resources/FileResourceController.h"
#include "dmtp/files/resources/FileResourceErrors.h"
#include "dmtp/files/storage/FilePool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using test::ReadText;
using test::WriteText;

// Each test gets its own controller, a clock it can set and two owners with separate identities.
class FileResourceControllerTest : public test::FilePoolTestFolder {
protected:
    // Disposing first releases the locators and their files before the base class deals with the
    // folder. Tests that already disposed the controller pass through here again, so Dispose must
    // accept a repeated call.
    void TearDown() override {
        controller_->Dispose();
        FilePoolTestFolder::TearDown();
    }

    // Creates the ten-byte file on first use only, so repeated pulls of one name share the same
    // file. Each call still registers a new locator.
    std::shared_ptr<FileResourceLocator> Pull(const test::TestOwner& owner, const std::string& name) {
        const auto path = PathOf(name);
        if (!fs::exists(path)) {
            WriteText(path, "0123456789");
        }
        return controller_->LoadFileResourceLocatorForRead(owner.Owner(), path, 4);
    }

    // A four-byte push in sections of four has two sections: one with all the bytes and an empty
    // one after it.
    std::shared_ptr<FileResourceLocator> PushTo(const test::TestOwner& owner, const std::string& name) {
        return controller_->LoadFileResourceLocatorForWrite(owner.Owner(), PathOf(name),
                                                            test::PushInfo(4, 4, 0));
    }

    // Must stay declared before controller_, whose clock reads it: members are initialised in
    // declaration order. A plain value is enough because no timer thread reads it.
    FileResourceController::TimePoint now_ = FileResourceController::TimePoint{} + 1h;
    // No timer: the tests sweep by hand.
    std::shared_ptr<FileResourceController> controller_ =
        FileResourceController::Create([this] { return now_; }, 0ms);
    test::TestOwner owner_;
    test::TestOwner other_;
};

TEST_F(FileResourceControllerTest, FullPathsJoinRelativePathsToTheRoot) {
    struct Case {
        std::string root;
        std::string path;
        std::string expected;
    };
    const auto cwd = fs::current_path();
    // An absolute path comes back untouched, even with ".." in it. A relative one is joined to the
    // root and normalised, so "sub/../b/./a.pdf" becomes "/data/b/a.pdf". An empty path stays
    // empty whatever the root, and an empty or relative root starts from the current directory.
    const std::vector<Case> cases{
        {"/data", "/abs/../x.pdf", "/abs/../x.pdf"},
        {"/data", "a.pdf", "/data/a.pdf"},
        {"/data/", "a.pdf", "/data/a.pdf"},
        {"/data", "sub/../b/./a.pdf", "/data/b/a.pdf"},
        {"/data", "", ""},
        {"", "", ""},
        {"", "a.pdf", (cwd / "a.pdf").string()},
        {"rel", "a.pdf", (cwd / "rel" / "a.pdf").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root + " + " + c.path);
        EXPECT_EQ(controller_->GetFullPath(c.root, c.path), c.expected);
    }
}

TEST_F(FileResourceControllerTest, WholeFilesAreWrittenExactlyAndReadFromTheirStart) {
    const auto path = PathOf("small.pdf");
    WriteText(path, "0123456789");
    // Three bytes over ten: without truncation the file would read "abc3456789".
    controller_->WriteAllBytes(path, Bytes("abc"));
    EXPECT_EQ(ReadText(path), "abc");
    // A count of 0 shows that the call gave its pooled file back.
    EXPECT_EQ(FilePool::GetReferenceCount(path), 0);

    std::vector<std::uint8_t> large(16, 0);
    // Returns the bytes read, not the buffer size; the rest of the buffer is not part of the
    // result.
    EXPECT_EQ(controller_->ReadAllBytes(path, large), 3);
    EXPECT_EQ(std::vector<std::uint8_t>(large.begin(), large.begin() + 3), Bytes("abc"));
    std::vector<std::uint8_t> small(2);
    // A buffer shorter than the file is filled from the start, without an error.
    EXPECT_EQ(controller_->ReadAllBytes(path, small), 2);
    EXPECT_EQ(small, Bytes("ab"));
    EXPECT_EQ(FilePool::GetReferenceCount(path), 0);

    // A missing file is created.
    controller_->WriteAllBytes(PathOf("new.pdf"), Bytes("xyz"));
    EXPECT_EQ(ReadText(PathOf("new.pdf")), "xyz");
}

TEST_F(FileResourceControllerTest, APullDescribesItsFileAndNeedsOne) {
    const auto locator = Pull(owner_, "pull.pdf");
    const auto& info = *locator->ResourceInfo();
    EXPECT_NE(info.ResourceHandle, 0);
    EXPECT_EQ(info.FileInfo->Length, 10);
    EXPECT_EQ(info.FileInfo->FullName, PathOf("pull.pdf"));
    // Ten bytes in sections of four: 4, 4 and 2.
    ASSERT_EQ(info.FileSections.size(), 3U);
    for (const auto& section : info.FileSections) {
        // The handle is repeated in each section, so a section by itself names the resource it
        // belongs to.
        EXPECT_EQ(section.ResourceHandle, info.ResourceHandle);
    }
    EXPECT_EQ(controller_->TryGetFileResourceLocator(owner_.Owner(), info.ResourceHandle), locator);

    const auto missing = PathOf("missing.pdf");
    // Written as try and catch because the message and the path are checked too; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        controller_->LoadFileResourceLocatorForRead(owner_.Owner(), missing, 4);
        ADD_FAILURE() << "no error";
    } catch (const FileNotFoundError& error) {
        EXPECT_STREQ(error.what(), "文件不存在");
        EXPECT_EQ(error.Path(), missing);
    }
    // Opening for reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(missing));
    // A file cannot be divided into sections of zero bytes.
    EXPECT_THROW(controller_->LoadFileResourceLocatorForRead(owner_.Owner(), PathOf("pull.pdf"), 0),
                 ArgumentOutOfRange);
    // Neither failed load left an entry behind; just the first pull is registered.
    EXPECT_EQ(controller_->Count(), 1U);
}

TEST_F(FileResourceControllerTest, HandlesAreNonZeroAndUniqueAmongLiveLocators) {
    // Nothing is released during the loop, so every handle issued so far is still in use and a
    // repeat would make two locators indistinguishable.
    std::set<std::int32_t> handles;
    for (int i = 0; i < 200; ++i) {
        const auto locator = Pull(owner_, "pull.pdf");
        const auto handle = locator->ResourceInfo()->ResourceHandle;
        EXPECT_NE(handle, 0);
        EXPECT_TRUE(handles.insert(handle).second) << handle;
    }
    // The local pointer ends with each round, so the controller itself keeps the locators alive.
    // The same owner pulling the same path gets a separate one each time.
    EXPECT_EQ(controller_->Count(), 200U);
    // All 200 locators share one pool entry for the path, and each holds one reference.
    EXPECT_EQ(FilePool::GetReferenceCount(PathOf("pull.pdf")), 200);
}

TEST_F(FileResourceControllerTest, ALocatorIsFoundAndReleasedOnlyByItsOwner) {
    const auto locator = PushTo(owner_, "scan.pdf");
    const auto handle = locator->ResourceInfo()->ResourceHandle;
    // A foreign owner gets the same answer as for an unknown handle, and its release attempt
    // leaves the locator working. An empty owner matches nobody.
    EXPECT_EQ(controller_->TryGetFileResourceLocator(other_.Owner(), handle), nullptr);
    EXPECT_FALSE(controller_->TryReleaseFileResourceLocator(other_.Owner(), handle));
    EXPECT_EQ(controller_->TryGetFileResourceLocator(FileResourceOwner{}, handle), nullptr);
    EXPECT_FALSE(locator->IsDisposed());

    // A reconnected owner is the same owner.
    owner_.online->store(false);
    owner_.online->store(true);
    // Ownership follows identity; going offline and back does not lose the entry.
    EXPECT_EQ(controller_->TryGetFileResourceLocator(owner_.Owner(), handle), locator);

    // The info of a registered push finds its locator again; another owner's copy does not.
    EXPECT_EQ(controller_->LoadFileResourceLocatorForWrite(owner_.Owner(), PathOf("scan.pdf"),
                                                           locator->ResourceInfo()),
              locator);

    // Release disposes the locator even though the test still holds a pointer to it. The entry is
    // then gone, so a second release returns false.
    EXPECT_TRUE(controller_->TryReleaseFileResourceLocator(owner_.Owner(), handle));
    EXPECT_TRUE(locator->IsDisposed());
    EXPECT_FALSE(controller_->TryReleaseFileResourceLocator(owner_.Owner(), handle));
    EXPECT_EQ(controller_->TryGetFileResourceLocator(owner_.Owner(), handle), nullptr);
}

TEST_F(FileResourceControllerTest, APushNeverTouchesAnEarlierTargetWhenItStarts) {
    const auto target = PathOf("scan.pdf");
    WriteText(target, "earlier");
    const auto locator = PushTo(owner_, "scan.pdf");
    EXPECT_EQ(ReadText(target), "earlier");
    // The push works on a temporary file beside the target, named with this extra suffix, so the
    // old content survives an upload that is never completed.
    EXPECT_TRUE(fs::exists(target + ".dmtpfile"));
}

TEST_F(FileResourceControllerTest, ASecondWriterIsRefusedOnlyWhileTheFirstIsOnlineAndUnfinished) {
    const auto target = PathOf("scan.pdf");
    WriteText(target, "earlier");
    const auto first = PushTo(owner_, "scan.pdf");

    // The same owner may start again; so may anyone for another target.
    EXPECT_NE(PushTo(owner_, "scan.pdf"), first);
    EXPECT_NO_THROW(PushTo(other_, "other.pdf"));

    // Removed so that its absence later proves something: a refused push that had already opened
    // its temporary file would have created it again.
    fs::remove(target + ".dmtpfile");
    try {
        PushTo(other_, "scan.pdf");
        ADD_FAILURE() << "no error";
    } catch (const FileTargetBusyError& error) {
        EXPECT_STREQ(error.what(), "目标文件正在被另一台打印机写入");
    }
    // Refused before anything touched the target or its temporary file.
    EXPECT_EQ(ReadText(target), "earlier");
    EXPECT_FALSE(fs::exists(target + ".dmtpfile"));
    // Another spelling of the same path. Targets are compared after normalising, or
    // "./sub/../scan.pdf" would slip past the check.
    EXPECT_THROW(controller_->LoadFileResourceLocatorForWrite(other_.Owner(), PathOf("./sub/../scan.pdf"),
                                                              test::PushInfo(4, 4, 0)),
                 FileTargetBusyError);

    // Once the first owner is offline its unfinished push no longer blocks the target, and the
    // newcomer gets a handle of its own.
    owner_.online->store(false);
    const auto taken = PushTo(other_, "scan.pdf");
    EXPECT_NE(taken->ResourceInfo()->ResourceHandle, first->ResourceInfo()->ResourceHandle);

    // A finished push does not hold its target either.
    const auto done = PushTo(other_, "done.pdf");
    auto section = done->ResourceInfo()->FileSections[0];
    ASSERT_EQ(done->WriteFileSection(section, Bytes("abcd")), Result::Success());
    // The empty closing section is written as well, with no data, before the push is finished.
    auto empty = done->ResourceInfo()->FileSections[1];
    ASSERT_EQ(done->WriteFileSection(empty, {}), Result::Success());
    ASSERT_EQ(done->TryFinished(), Result::Success());
    // The new push comes from the other owner, so it succeeds because the target is free and not
    // because the owner matches. The finished content stays until that push completes.
    EXPECT_NO_THROW(PushTo(owner_, "done.pdf"));
    EXPECT_EQ(ReadText(PathOf("done.pdf")), "abcd");

    // An owner that no longer exists is offline.
    auto gone = std::make_unique<test::TestOwner>();
    // Only the identity is filled in. While gone exists this owner still holds the target, as the
    // refusal below shows.
    const FileResourceOwner goneOwner{gone->identity, {}};
    controller_->LoadFileResourceLocatorForWrite(goneOwner, PathOf("gone.pdf"), test::PushInfo(4, 4, 0));
    EXPECT_THROW(PushTo(other_, "gone.pdf"), FileTargetBusyError);
    // goneOwner is still in scope, so a remaining FileResourceOwner value does not keep the owner
    // itself alive.
    gone.reset();
    EXPECT_NO_THROW(PushTo(other_, "gone.pdf"));
}

TEST_F(FileResourceControllerTest, ALocatorIdleForMoreThanAMinuteIsSwept) {
    const auto idle = PushTo(owner_, "idle.pdf");
    const auto busy = PushTo(owner_, "busy.pdf");
    const auto start = now_;
    now_ = start + 30s;
    // Using a locator renews its idle time, so busy counts from start + 30 s and idle still from
    // start.
    busy->GetUnfinishedFileSection();

    // The limit is strict: exactly 60 s idle is kept, one millisecond more is swept. At that
    // moment busy has been idle for just 30.001 s.
    EXPECT_EQ(controller_->Sweep(start + 60s), 0U);
    EXPECT_EQ(controller_->Sweep(start + 60s + 1ms), 1U);
    EXPECT_TRUE(idle->IsDisposed());
    EXPECT_EQ(controller_->TryGetFileResourceLocator(owner_.Owner(), idle->ResourceInfo()->ResourceHandle),
              nullptr);
    EXPECT_EQ(controller_->TryGetFileResourceLocator(owner_.Owner(), busy->ResourceInfo()->ResourceHandle),
              busy);
    // Polled, because the pooled file may be given back a little after Sweep returns.
    EXPECT_TRUE(WaitUntil([&] { return FilePool::GetReferenceCount(idle->TemporaryPath()) == 0; }));
    // The abandoned push's temporary file stays for a later resume.
    EXPECT_TRUE(fs::exists(idle->TemporaryPath()));

    // busy was last used at start + 30 s, which makes 61 s. The lookup above ran with now_ still
    // at that time, so it could not extend the limit.
    EXPECT_EQ(controller_->Sweep(start + 91s), 1U);
    EXPECT_EQ(controller_->Count(), 0U);
}

TEST_F(FileResourceControllerTest, TheSweepTimerDropsIdleLocators) {
    // Atomic and shared, since the sweep timer reads the clock while the test thread sets it.
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    const auto controller = FileResourceController::Create(
        [now] { return FileResourceController::TimePoint{} + std::chrono::seconds(now->load()); }, 5ms);
    const auto locator = controller->LoadFileResourceLocatorForWrite(owner_.Owner(), PathOf("timer.pdf"),
                                                                     test::PushInfo(4, 4, 0));
    // 61 s after loading at 0 s, just past the one-minute limit.
    now->store(61);
    // The sweep takes the locator out of the table first and disposes it afterwards, outside the lock.
    EXPECT_TRUE(WaitUntil([&] { return locator->IsDisposed(); }));
    EXPECT_EQ(controller->Count(), 0U);
    // TearDown disposes controller_ only, so this local controller has to be ended here.
    controller->Dispose();
}

TEST_F(FileResourceControllerTest, ADisposedControllerRefusesEverything) {
    const auto locator = PushTo(owner_, "scan.pdf");
    const auto handle = locator->ResourceInfo()->ResourceHandle;
    controller_->Dispose();
    // Disposing the controller also disposes the locators it holds, including those still
    // referenced elsewhere.
    EXPECT_TRUE(locator->IsDisposed());
    EXPECT_TRUE(controller_->IsDisposed());
    const auto path = PathOf("file.pdf");
    std::vector<std::uint8_t> buffer(4);
    // Each operation is wrapped as a function, so one loop can demand the same error from all of
    // them and name the one that fails.
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"GetFullPath", [&] { controller_->GetFullPath("/", "a"); }},
        {"LoadForRead", [&] { controller_->LoadFileResourceLocatorForRead(owner_.Owner(), path, 4); }},
        {"LoadForWrite",
         [&] {
             controller_->LoadFileResourceLocatorForWrite(owner_.Owner(), path, test::PushInfo(4, 4, 0));
         }},
        {"TryGet", [&] { controller_->TryGetFileResourceLocator(owner_.Owner(), handle); }},
        {"TryRelease", [&] { controller_->TryReleaseFileResourceLocator(owner_.Owner(), handle); }},
        {"ReadAllBytes", [&] { controller_->ReadAllBytes(path, buffer); }},
        {"WriteAllBytes", [&] { controller_->WriteAllBytes(path, buffer); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_THROW(operation(), ObjectDisposed);
    }
    // The refused loads and writes stopped before creating a file.
    EXPECT_FALSE(fs::exists(path));
    // Sweep is the exception: after disposal it finds nothing and returns 0 instead of throwing.
    EXPECT_EQ(controller_->Sweep(now_ + 1h), 0U);
    controller_->Dispose();
}

} // namespace
} // namespace pelmo::dmtp
