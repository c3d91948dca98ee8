/*
 * Drives the awaitable side of the file controller: a push and a pull from a coroutine, errors
 * thrown across an await, and the end of the process while work is still running. Run gives each
 * coroutine its own io_context on the test's thread, so comparing thread ids shows where it
 * resumes. The shutdown tests run in a child process, because they end it, and report their
 * outcome through its exit code.
 */
#include "dmtp/files/resources/FileResourceTestFiles.h"
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/files/resources/FileResourceController.h"
#include "dmtp/files/resources/FileResourceErrors.h"
#include "dmtp/files/storage/FilePool.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using test::ReadText;

// Adds a coroutine runner and one owner to the temporary folder of the base fixture.
class FileResourceAsyncTest : public test::FilePoolTestFolder {
protected:
    // Runs a test coroutine on a thread of the test's own, as a connection's strand would.
    static void Run(asio::awaitable<void> body) {
        // io.run() executes the coroutine on the calling thread and returns once no work is left.
        // It must come before future.get(), which would otherwise wait forever for a coroutine
        // nobody runs. get() then rethrows an exception that escaped the body, so the test fails
        // instead of losing it.
        asio::io_context io;
        auto future = asio::co_spawn(io, std::move(body), asio::use_future);
        io.run();
        future.get();
    }

    test::TestOwner owner_;
};

// Named coroutines that await into locals: as one lambda awaiting inside the test macros,
// this body made g++ 12 at -O2 report a false mismatched new/delete error.
asio::awaitable<void> PushThenPull(std::shared_ptr<FileResourceController> controller,
                                   FileResourceOwner owner, std::string target) {
    // The io_context is run by this thread alone, so after every await the id must be this one,
    // wherever the file work was done.
    const auto caller = std::this_thread::get_id();
    // Ten bytes in sections of four: lengths 4, 4 and 2, at offsets 0, 4 and 8.
    auto info = test::PushInfo(10, 4, 0);
    const auto push = co_await controller->LoadFileResourceLocatorForWriteAsync(owner, target, info);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    const std::string content = "0123456789";
    // A copy of the section on purpose: the write below marks the object it is given as finished,
    // and the check reads that copy.
    for (auto section : push->ResourceInfo()->FileSections) {
        const auto data = Bytes(std::string_view(content).substr(static_cast<std::size_t>(section.Offset),
                                                                 static_cast<std::size_t>(section.Length)));
        // data is a named local, so its bytes stay alive in the coroutine frame while the write is
        // pending.
        const auto written = co_await push->WriteFileSectionAsync(section, data);
        EXPECT_EQ(written, Result::Success());
        EXPECT_EQ(section.Status, FileSection::kStatusFinished);
    }
    const auto length = co_await push->StorageLengthAsync();
    EXPECT_EQ(length, 10);
    // The content is checked under its target name only after this step, which completes the push.
    const auto finished = co_await push->TryFinishedAsync();
    EXPECT_EQ(finished, Result::Success());
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(ReadText(target), content);

    const auto pull = co_await controller->LoadFileResourceLocatorForReadAsync(owner, target, 4);
    std::vector<std::uint8_t> buffer(4);
    // Offset 8 of a ten-byte file leaves two bytes, so the read returns 2 although the buffer
    // holds 4. The return value, not the buffer size, tells how much is valid.
    const auto read = co_await pull->ReadBytesAsync(8, buffer);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(buffer[0], '8');

    const auto small = target + ".small";
    const auto abc = Bytes("abc");
    co_await controller->WriteAllBytesAsync(small, abc);
    std::vector<std::uint8_t> whole(8);
    const auto readAll = co_await controller->ReadAllBytesAsync(small, whole);
    // The buffer is larger than the file; the count is the three bytes that exist.
    EXPECT_EQ(readAll, 3);
    EXPECT_EQ(std::this_thread::get_id(), caller);
}

// An exception raised during the file work must come out of the co_await in the caller, with its
// type intact and on the caller's thread.
asio::awaitable<void> ErrorsReachTheCaller(std::shared_ptr<FileResourceController> controller,
                                           FileResourceOwner owner, std::string missing, std::string busy) {
    const auto caller = std::this_thread::get_id();
    // Stays false if nothing is thrown or awaited work merely returns, so the check after the
    // block catches a missing error.
    bool notFound = false;
    try {
        co_await controller->LoadFileResourceLocatorForReadAsync(owner, missing, 4);
    } catch (const FileNotFoundError&) {
        notFound = true;
    }
    EXPECT_TRUE(notFound);
    auto first = test::PushInfo(4, 4, 0);
    // The returned locator is dropped, but the controller keeps its own entry, so the target stays
    // taken for the next attempt.
    co_await controller->LoadFileResourceLocatorForWriteAsync(owner, busy, first);
    // A second, online owner. The same owner would be allowed to start again.
    const test::TestOwner other;
    auto second = test::PushInfo(4, 4, 0);
    bool refused = false;
    try {
        co_await controller->LoadFileResourceLocatorForWriteAsync(other.Owner(), busy, second);
    } catch (const FileTargetBusyError&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(std::this_thread::get_id(), caller);
}

TEST_F(FileResourceAsyncTest, APushAndAPullRunOnTheFileThreadsAndResumeTheCaller) {
    // An interval of 0 ms starts no sweep timer, so nothing is removed behind the coroutines'
    // backs.
    const auto controller = FileResourceController::Create({}, 0ms);
    Run(PushThenPull(controller, owner_.Owner(), PathOf("scan.pdf")));
    Run(ErrorsReachTheCaller(controller, owner_.Owner(), PathOf("missing.pdf"), PathOf("busy.pdf")));
    controller->Dispose();
}

TEST(FileResourceDefaultTest, OneControllerServesTheWholeProcess) {
    // Default() hands out one shared instance, usable without prior setup.
    const auto& controller = FileResourceController::Default();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller, FileResourceController::Default());
    EXPECT_FALSE(controller->IsDisposed());
}

// Rewrites one section of a push through the default controller, one write after another on
// the protocol's threads, until the process ends.
struct PushTraffic {
    // Raised on a pool thread and read by the waiting test thread, hence atomic.
    std::atomic<int> written{0};
};

std::shared_ptr<PushTraffic> StartPushTraffic(const std::string& target) {
    // Shared by the endless coroutine and the caller, so neither depends on the other's lifetime.
    auto traffic = std::make_shared<PushTraffic>();
    auto loop = [traffic, target]() -> asio::awaitable<void> {
        const test::TestOwner owner;
        const auto locator = co_await FileResourceController::Default()->LoadFileResourceLocatorForWriteAsync(
            owner.Owner(), target, test::PushInfo(512, 512, 0));
        const std::vector<std::uint8_t> block(512, 7);
        for (;;) {
            // Takes a new copy on each pass, because a write changes the status of the section it
            // receives.
            auto section = locator->ResourceInfo()->FileSections[0];
            co_await locator->WriteFileSectionAsync(section, block);
            ++traffic->written;
        }
    };
    // A lambda coroutine reaches its captures through the lambda object, not its own frame. Moving
    // the lambda into co_spawn keeps that object alive while the coroutine runs; calling a local
    // lambda and returning would leave the captures dangling.
    asio::co_spawn(DmtpThreadPool::Executor(), std::move(loop), asio::detached);
    return traffic;
}

TEST_F(FileResourceAsyncTest, TheProcessExitsCleanlyWithAPushInFlight) {
    // The threadsafe style starts the test program afresh for the child instead of continuing in a
    // bare fork, which would lack the threads the parent already had.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto target = PathOf("exit" + std::to_string(round));
        // The child waits for 50 writes so that the loop is surely running, then calls std::exit,
        // which runs static destructors while writes go on. A hang or crash there is the failure
        // looked for. Exit code 3 means the traffic never got going; _Exit skips the destructors
        // in that case.
        EXPECT_EXIT(
            {
                const auto traffic = StartPushTraffic(target);
                if (!WaitUntil([&] { return traffic->written.load() >= 50; })) {
                    std::_Exit(3);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(FileResourceAsyncTest, TheSweepEndsWithTheThreadPool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto target = PathOf("after-shutdown.pdf");
    // The clock stands at 0 s when the push is loaded and jumps to 120 s after Shutdown, well past
    // the one-minute idle limit. With a 1 ms interval, 50 ms would be ample for a sweep, so a
    // count still at 1 shows that the timer ended with the pool. Code 4 reports that the locator
    // was swept.
    EXPECT_EXIT(
        {
            auto seconds = std::make_shared<std::atomic<int>>(0);
            const auto controller = FileResourceController::Create(
                [seconds] {
                    // The function holds the counter by shared pointer, so the clock stays
                    // readable for as long as the controller keeps the function.
                    return FileResourceController::TimePoint{} + std::chrono::seconds(seconds->load());
                },
                1ms);
            const test::TestOwner owner;
            controller->LoadFileResourceLocatorForWrite(owner.Owner(), target, test::PushInfo(4, 4, 0));
            DmtpThreadPool::Shutdown();
            seconds->store(120);
            std::this_thread::sleep_for(50ms);
            std::exit(controller->Count() == 1 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelmo::dmtp
