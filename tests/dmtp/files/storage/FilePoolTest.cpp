/*
 * Exercises FilePool, which keeps one open storage per path and counts its holders, along with the
 * handles it gives out. A handle returns its reference when released or destroyed, and the storage
 * closes with the last one, or later if the release asked for a delay. A sweep closes idle
 * storages that nobody holds. The sweep tests replace the pool's clock with one moved by hand, so
 * minutes pass without waiting. The pool is reached through static calls and outlives a test, so
 * that clock has to be taken out again afterwards.
 */
#include "dmtp/files/resources/FileResourceTestFiles.h"
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/files/storage/FilePool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Bytes;

class FilePoolTest : public test::FilePoolTestFolder {};

TEST_F(FilePoolTest, ARelativeAndAnAbsolutePathShareOneStorageUntilTheLastRelease) {
    const auto path = PathOf("scan.pdf");
    const auto relative = fs::relative(path, fs::current_path()).string();
    // Without this the test could pass without having tried a relative path.
    ASSERT_FALSE(fs::path(relative).is_absolute());

    auto first = FilePool::GetFileStorageForWrite(relative);
    auto second = FilePool::GetFileStorageForWrite(path);
    ASSERT_EQ(first.Storage(), second.Storage());
    // The storage carries the absolute path although it was opened by the relative one.
    EXPECT_EQ(first->Path(), path);
    EXPECT_EQ(FilePool::GetReferenceCount(path), 2);

    // The reference is given up although the result is an error: it reports that one holder
    // remains, the "1" in the text. The next release therefore closes the storage.
    const auto one = FilePool::TryReleaseFile(path);
    EXPECT_EQ(one.Code, ResultCode::Error);
    EXPECT_EQ(one.Message, CoreText(CoreResource::StreamReferencing, {path, "1"}));
    EXPECT_FALSE(first->IsDisposed());

    EXPECT_EQ(FilePool::TryReleaseFile(relative), Result::Success());
    EXPECT_TRUE(first->IsDisposed());
    EXPECT_EQ(FilePool::GetReferenceCount(path), 0);

    // Releasing a path that is not open is a success too; only the message tells the two apart.
    EXPECT_EQ(FilePool::TryReleaseFile(path),
              (Result{ResultCode::Success, CoreText(CoreResource::StreamNotFind, {path})}));
}

TEST_F(FilePoolTest, APathOpenInOneAccessRefusesTheOther) {
    struct Case {
        FileAccess open;
        FileAccess asked;
        CoreResource text;
    };
    for (const auto& c : {Case{FileAccess::Write, FileAccess::Read, CoreResource::FileOnlyWrittenTo},
                          Case{FileAccess::Read, FileAccess::Write, CoreResource::FileReadOnly}}) {
        SCOPED_TRACE(static_cast<int>(c.open));
        // Each case gets its own path, named after the access it is opened with.
        const auto path = PathOf("mode" + std::to_string(static_cast<int>(c.open)));
        auto open = c.open == FileAccess::Read ? FilePool::GetFileStorageForRead(path)
                                               : FilePool::GetFileStorageForWrite(path);
        try {
            auto refused = c.asked == FileAccess::Read ? FilePool::GetFileStorageForRead(path)
                                                       : FilePool::GetFileStorageForWrite(path);
            ADD_FAILURE() << "no error";
        } catch (const DmtpError& error) {
            EXPECT_EQ(error.what(), CoreText(c.text, {path}));
        }
        // A refused open must not add a reference, or the storage would stay open after its real
        // holder is gone.
        EXPECT_EQ(FilePool::GetReferenceCount(path), 1);
        // The storage itself refuses the other direction with the same text.
        std::array<std::uint8_t, 4> buffer{};
        try {
            if (c.asked == FileAccess::Read) {
                open->Read(0, buffer);
            } else {
                open->Write(0, buffer);
            }
            ADD_FAILURE() << "no error";
        } catch (const DmtpError& error) {
            EXPECT_EQ(error.what(), CoreText(c.text, {path}));
        }
    }
}

TEST_F(FilePoolTest, EmptyPathsAreRefusedNamingThePath) {
    const auto text = CoreText(CoreResource::ArgumentIsNull, {"path"});
    EXPECT_THROW(FilePool::GetFileStorageForRead(""), ArgumentNull);
    EXPECT_THROW(FilePool::GetFileStorageForWrite(""), ArgumentNull);
    EXPECT_THROW(FilePool::GetReferenceCount(""), ArgumentNull);
    // The calls above check the type alone; this one also checks that the text names the argument.
    try {
        FilePool::TryReleaseFile("");
        ADD_FAILURE() << "no error";
    } catch (const ArgumentNull& error) {
        EXPECT_EQ(error.what(), text);
    }
}

TEST_F(FilePoolTest, OpeningForReadCreatesAMissingFileEmpty) {
    const auto path = PathOf("missing.pdf");
    // Opening for read changes the disk here: the file is created, and reading from it gives 0
    // bytes, not an error.
    auto handle = FilePool::GetFileStorageForRead(path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0U);
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(handle->Read(0, buffer), 0);
}

TEST_F(FilePoolTest, AFolderIsNoFile) {
    EXPECT_THROW(FilePool::GetFileStorageForWrite(folder_.string()), fs::filesystem_error);
    // The failed open must leave nothing counted in the pool.
    EXPECT_EQ(FilePool::GetReferenceCount(folder_.string()), 0);
}

TEST_F(FilePoolTest, WritesAndReadsGoToTheirPositionsAndKeepTheRest) {
    const auto path = PathOf("sections.bin");
    { std::ofstream(path, std::ios::binary) << "0123456789"; }
    {
        auto writer = FilePool::GetFileStorageForWrite(path);
        const auto tail = Bytes("xy");
        // Replaces bytes 8 and 9 and leaves the eight before them as they were.
        writer->Write(8, tail);
        const auto far = Bytes("Z");
        // The file ends at 10, so writing at 12 leaves a gap at 10 and 11 that reads back as
        // zeros, and the length becomes 13.
        writer->Write(12, far);
        EXPECT_EQ(writer->Length(), 13);
        writer->Flush();
        EXPECT_EQ(writer.Release(), Result::Success());
        // The handle still reaches its storage after the release, and the closed storage answers
        // by throwing.
        EXPECT_THROW(writer->Flush(), ObjectDisposed);
    }
    auto reader = FilePool::GetFileStorageForRead(path);
    std::array<std::uint8_t, 16> buffer{};
    EXPECT_EQ(reader->Read(6, buffer), 7);
    // The length 7 is passed because the text holds zero bytes, at the first of which a plain
    // literal would end.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), std::string("67xy\0\0Z", 7));
    EXPECT_EQ(reader->Read(13, buffer), 0);
}

// The pool closes a path's storage for someone else (as a finished transfer does with its
// temporary file) and a new user opens the path again: the first holder's late releases
// must leave the new storage alone.
TEST_F(FilePoolTest, AStaleHolderNeverReleasesANewerStorageOfItsPath) {
    const auto path = PathOf("scan.pdf.dmtpfile");
    auto stale = FilePool::GetFileStorageForWrite(path);
    // Holding the closed storage keeps its address from being used again, so the comparison with
    // the new one below is sound.
    const auto closed = stale.Storage();
    ASSERT_EQ(FilePool::TryReleaseFile(path), Result::Success());
    ASSERT_TRUE(closed->IsDisposed());

    auto fresh = FilePool::GetFileStorageForWrite(path);
    ASSERT_NE(fresh.Storage(), closed);
    const auto notFound = Result{ResultCode::Success, CoreText(CoreResource::StreamNotFind, {path})};
    // The path is open again, yet the stale handle gets the not-found answer: its release has to
    // go by its own storage, not by the path alone.
    EXPECT_EQ(stale.Release(), notFound);
    EXPECT_EQ(stale.Release(), notFound);
    EXPECT_EQ(FilePool::GetReferenceCount(path), 1);
    EXPECT_FALSE(fresh->IsDisposed());
    EXPECT_NO_THROW(fresh->Write(0, Bytes("ok")));

    // The same holds for a holder that had released normally and releases again.
    EXPECT_EQ(fresh.Release(), Result::Success());
    auto newest = FilePool::GetFileStorageForWrite(path);
    EXPECT_EQ(fresh.Release(), notFound);
    EXPECT_EQ(FilePool::GetReferenceCount(path), 1);
    EXPECT_FALSE(newest->IsDisposed());
}

TEST_F(FilePoolTest, AHandleReleasesOnceWhenDestroyedAndMovesItsReference) {
    const auto path = PathOf("moved.bin");
    // A second holder, so the count shows what moving and destroying the other handles does.
    auto kept = FilePool::GetFileStorageForWrite(path);
    std::shared_ptr<FileStorage> storage;
    {
        auto first = FilePool::GetFileStorageForWrite(path);
        storage = first.Storage();
        FileStorageHandle second = std::move(first);
        // Still 2, not 3: the move passes the reference on. Both inner handles are then destroyed,
        // but one reference goes, because the moved-from handle has none left to release.
        EXPECT_EQ(FilePool::GetReferenceCount(path), 2);
    }
    EXPECT_EQ(FilePool::GetReferenceCount(path), 1);
    EXPECT_EQ(kept.Release(), Result::Success());
    EXPECT_TRUE(storage->IsDisposed());
}

TEST_F(FilePoolTest, ADelayedReleaseClosesOnlyWhenNobodyTookTheFileAgain) {
    const auto taken = PathOf("taken.bin");
    const auto left = PathOf("left.bin");
    auto takenFirst = FilePool::GetFileStorageForWrite(taken);
    auto leftFirst = FilePool::GetFileStorageForWrite(left);
    // The count drops at once; the closing waits for the delay.
    ASSERT_EQ(FilePool::TryReleaseFile(taken, 20ms), Result::Success());
    ASSERT_EQ(FilePool::TryReleaseFile(left, 20ms), Result::Success());
    // Taken again before the close, the path gives the same storage, and the pending close must
    // then leave it open.
    auto takenAgain = FilePool::GetFileStorageForWrite(taken);
    EXPECT_EQ(takenAgain.Storage(), takenFirst.Storage());

    // This path was released second with the same delay, so once it is closed, the other one's
    // delay should be over as well.
    EXPECT_TRUE(WaitUntil([&] { return leftFirst->IsDisposed(); }));
    EXPECT_FALSE(takenAgain->IsDisposed());
    EXPECT_EQ(FilePool::GetReferenceCount(taken), 1);
}

// Atomic, so the pool can read the time on one thread while a test moves it on another.
std::atomic<std::int64_t> g_nowTicks{0};

FilePool::TimePoint HandClock() {
    return FilePool::TimePoint(FilePool::TimePoint::duration(g_nowTicks.load()));
}

class FilePoolSweepTest : public test::FilePoolTestFolder {
protected:
    void SetUp() override {
        FilePoolTestFolder::SetUp();
        g_nowTicks.store(std::chrono::system_clock::now().time_since_epoch().count());
        FilePool::SetClock(&HandClock);
    }
    void TearDown() override {
        // Later tests share the pool, so the hand clock must not stay in it.
        FilePool::SetClock(nullptr);
        FilePoolTestFolder::TearDown();
    }
    static void Advance(std::chrono::milliseconds by) {
        // The counter holds raw ticks, so the step is converted first; adding plain milliseconds
        // would move the clock by the wrong amount wherever the units differ.
        g_nowTicks.fetch_add(std::chrono::duration_cast<FilePool::TimePoint::duration>(by).count());
    }
};

// The sweep closes what nobody holds any more (here a delayed close still pending), but
// never a storage that a live holder holds, however long it has been idle.
TEST_F(FilePoolSweepTest, IdleStoragesCloseOnlyWithoutALiveHolder) {
    const auto heldPath = PathOf("held.bin");
    const auto leftPath = PathOf("left.bin");
    auto held = FilePool::GetFileStorageForWrite(heldPath);
    auto stale = FilePool::GetFileStorageForWrite(leftPath);
    // A release with a long delay leaves a storage that is open with a count of 0, which is what
    // the sweep looks for.
    ASSERT_EQ(FilePool::TryReleaseFile(leftPath, 1h), Result::Success());
    ASSERT_EQ(FilePool::GetReferenceCount(leftPath), 0);

    Advance(59s);
    // A flush counts as use and starts the idle time anew: at the first sweep 118 s have passed
    // since opening, but 59 s since the flush.
    stale->Flush();
    Advance(59s);
    EXPECT_EQ(FilePool::Sweep(), 0U) << "used 59 s ago";
    Advance(2s);
    // Now 61 s since the flush. The result is the number closed: the held storage has been idle
    // for 120 s and is not among them.
    EXPECT_EQ(FilePool::Sweep(), 1U);
    EXPECT_TRUE(WaitUntil([&] { return stale->IsDisposed(); }));
    EXPECT_FALSE(held->IsDisposed());
    EXPECT_THROW(stale->Write(0, Bytes("late")), ObjectDisposed);
    EXPECT_NO_THROW(held->Write(0, Bytes("still open")));

    auto reopened = FilePool::GetFileStorageForWrite(leftPath);
    EXPECT_NE(reopened.Storage(), stale.Storage());
    EXPECT_EQ(stale.Release(),
              (Result{ResultCode::Success, CoreText(CoreResource::StreamNotFind, {leftPath})}));
    EXPECT_FALSE(reopened->IsDisposed());
}

TEST_F(FilePoolSweepTest, ALongerAccessTimeoutKeepsAStorageThroughTheSweep) {
    const auto path = PathOf("log.txt");
    auto handle = FilePool::GetFileStorageForWrite(path);
    // The largest value there is, so no idle time reaches it. Adding it to a time point or
    // converting it to a finer unit would overflow.
    handle->SetAccessTimeout(std::chrono::milliseconds::max());
    ASSERT_EQ(FilePool::TryReleaseFile(path, 1h), Result::Success());
    Advance(24h);
    EXPECT_EQ(FilePool::Sweep(), 0U);
    EXPECT_FALSE(handle->IsDisposed());
    // The count is already 0, but the storage was still in the pool, so the answer is a plain
    // success without the not-found text.
    EXPECT_EQ(FilePool::TryReleaseFile(path), Result::Success());
}

} // namespace
} // namespace pelmo::dmtp
