/*
 * Exercises the asynchronous file pool with real files. In this process, a caller awaits storage
 * work done on the file threads, and 64 coroutines write sections of one storage at once. The last
 * two tests run in a child process that exits, or shuts the thread pool down, while
 * StartWriteTraffic keeps writing, and they judge the child by its exit code. There the wait for
 * 50 finished writes has to come before the exit or the shutdown, so that work is known to be
 * under way.
 */
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/files/storage/FilePool.h"
#include "dmtp/files/storage/FileStorageReader.h"
#include "dmtp/files/storage/FileStorageWriter.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace pelmo::dmtp {
namespace {

using namespace std::chrono_literals;

class FileStorageAsyncTest : public test::FilePoolTestFolder {
protected:
    // Runs a test coroutine on a thread of the test's own, as a connection's strand would.
    template <typename Body> void Run(Body body) {
        asio::io_context io;
        // co_spawn receives the closure itself, not a started coroutine, and keeps it alive until
        // the coroutine ends, so captures stay valid across suspensions.
        auto future = asio::co_spawn(io, std::move(body), asio::use_future);
        // run() executes the coroutine on the calling thread and returns once it has finished,
        // which makes the thread ids compared inside the body meaningful.
        io.run();
        // An exception that left the coroutine is stored in the future; get() rethrows it here, so
        // it fails the test instead of being lost.
        future.get();
    }
};

TEST_F(FileStorageAsyncTest, FileWorkRunsOnTheFileThreadsAndResumesTheCaller) {
    const auto path = PathOf("async.bin");
    auto body = [&]() -> asio::awaitable<void> {
        const auto caller = std::this_thread::get_id();
        auto writerHandle = co_await FilePool::GetFileStorageForWriteAsync(path);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        FileStorageWriter writer(std::move(writerHandle));
        const std::vector<std::uint8_t> data{1, 2, 3, 4, 5};
        co_await writer.WriteAsync(data);
        co_await writer.WriteAsync(data);
        // Position moves on with each write: two blocks of five bytes give 10.
        EXPECT_EQ(writer.Position, 10);
        co_await writer.Storage()->FlushAsync();
        EXPECT_EQ(co_await writer.Storage()->LengthAsync(), 10);

        // An error of the file threads reaches the awaiting caller.
        std::array<std::uint8_t, 4> buffer{};
        try {
            co_await writer.Storage()->ReadAsync(0, buffer);
            ADD_FAILURE() << "no error";
        } catch (const DmtpError& error) {
            // A storage opened for writing refuses to be read, and the message names the path.
            EXPECT_EQ(error.what(), CoreText(CoreResource::FileOnlyWrittenTo, {path}));
        }
        EXPECT_EQ(std::this_thread::get_id(), caller);
        writer.Dispose();

        FileStorageReader reader(co_await FilePool::GetFileStorageForReadAsync(path));
        std::vector<std::uint8_t> back(6);
        // The file holds 1 2 3 4 5 1 2 3 4 5. The first read takes six bytes, the second the
        // remaining 2 3 4 5. The last two elements of the buffer still come from the first read,
        // so just four are compared.
        EXPECT_EQ(co_await reader.ReadAsync(back), 6);
        EXPECT_EQ(co_await reader.ReadAsync(back), 4);
        EXPECT_EQ(reader.Position, 10);
        EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 4),
                  (std::vector<std::uint8_t>{2, 3, 4, 5}));
        // This copy keeps the storage object reachable after the reader lets go of it, so its
        // disposed state can be checked.
        const auto storage = reader.Storage();
        // Releasing an empty handle counts as success.
        EXPECT_EQ((co_await FileStorageHandle().ReleaseAsync()).Code, ResultCode::Success);
        reader.Dispose();
        EXPECT_TRUE(storage->IsDisposed());
        // Disposing a second time has no effect, whereas a flush after disposal throws.
        co_await storage->DisposeAsync();
        try {
            co_await storage->FlushAsync();
            ADD_FAILURE() << "no error";
        } catch (const ObjectDisposed&) {
        }
    };
    Run(std::move(body));
}

TEST_F(FileStorageAsyncTest, ConcurrentSectionWritesNeverInterleave) {
    constexpr int kSections = 64;
    constexpr std::size_t kSectionSize = 4096;
    const auto path = PathOf("sections.bin");
    auto handle = FilePool::GetFileStorageForWrite(path);
    const auto storage = handle.Storage();
    std::atomic<int> done{0};
    std::vector<std::vector<std::uint8_t>> sections;
    for (int i = 0; i < kSections; ++i) {
        // Each section is filled with its own index, which fits a byte as it stays below 64.
        sections.emplace_back(kSectionSize, static_cast<std::uint8_t>(i));
    }
    for (int i = 0; i < kSections; ++i) {
        // The index is captured by copy because the loop moves on before the coroutine may run;
        // the other captures refer to locals of the test, which the wait below keeps in scope
        // until the writes are done.
        auto write = [&, i]() -> asio::awaitable<void> {
            co_await storage->WriteAsync(static_cast<std::int64_t>(i) * kSectionSize, sections[i]);
            ++done;
        };
        asio::co_spawn(DmtpThreadPool::Executor(), std::move(write), asio::detached);
    }
    ASSERT_TRUE(WaitUntil([&] { return done.load() == kSections; }));
    handle.Release();

    auto reader = FilePool::GetFileStorageForRead(path);
    std::vector<std::uint8_t> all(kSections * kSectionSize);
    ASSERT_EQ(reader->Read(0, all), static_cast<std::int32_t>(all.size()));
    for (int i = 0; i < kSections; ++i) {
        // First and last byte show who wrote the section: section 3 covers offsets 12288 to 16383,
        // and both ends must hold 3.
        EXPECT_EQ(all[i * kSectionSize], i);
        EXPECT_EQ(all[(i + 1) * kSectionSize - 1], i);
    }
}

// Writes through the pool, one after another, on the protocol's threads, until stopped.
struct WriteTraffic {
    std::atomic<int> written{0};
};

std::shared_ptr<WriteTraffic> StartWriteTraffic(const std::string& path) {
    auto traffic = std::make_shared<WriteTraffic>();
    // The coroutine owns a share of the counter and its own copy of the path, as it goes on after
    // this function has returned.
    auto loop = [traffic, path]() -> asio::awaitable<void> {
        FileStorageWriter writer(co_await FilePool::GetFileStorageForWriteAsync(path));
        const std::vector<std::uint8_t> block(512, 7);
        for (;;) {
            co_await writer.WriteAsync(block);
            ++traffic->written;
        }
    };
    asio::co_spawn(DmtpThreadPool::Executor(), std::move(loop), asio::detached);
    return traffic;
}

// The process ends while file operations are in flight: the file threads must be done before
// what they reach is destroyed.
TEST_F(FileStorageAsyncTest, TheProcessExitsCleanlyWithFileWorkInFlight) {
    // The threadsafe style runs the test binary anew for the child instead of going on from a bare
    // fork, which would lack the threads already started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto path = PathOf("exit" + std::to_string(round));
        EXPECT_EXIT(
            {
                const auto traffic = StartWriteTraffic(path);
                if (!WaitUntil([&] { return traffic->written.load() >= 50; })) {
                    // _Exit skips the static destructors, so a wait that timed out ends with code
                    // 3 and is not mixed up with the exit under test.
                    std::_Exit(3);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(FileStorageAsyncTest, AShutDownRunsNoMoreFileWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto path = PathOf("shutdown.bin");
    // After the shutdown, the child notes the write count, posts a task to the file executor and
    // waits 50 ms. It ends with 0 if the task has not run and the count has not moved, otherwise
    // with 4.
    EXPECT_EXIT(
        {
            const auto traffic = StartWriteTraffic(path);
            if (!WaitUntil([&] { return traffic->written.load() >= 50; })) {
                std::_Exit(3);
            }
            DmtpThreadPool::Shutdown();
            const int written = traffic->written.load();
            auto ran = std::make_shared<std::atomic<bool>>(false);
            asio::post(DmtpFileIoExecutor::Executor(), [ran] { ran->store(true); });
            std::this_thread::sleep_for(50ms);
            std::exit(!ran->load() && traffic->written.load() == written ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelmo::dmtp
