#include "dmtp/files/resources/FileResourceTestFiles.h"
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/files/resources/FileResourceLocator.h"
#include "dmtp/files/transfer/SectionArrival.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pelmo::dmtp {
namespace {

using test::ReadText;

class SectionArrivalTest : public test::FilePoolTestFolder {
protected:
    void SetUp() override {
        FilePoolTestFolder::SetUp();
        locator =
            FileResourceLocator::OpenForWrite(test::PushInfo(300, 200), PathOf("scan.pdf"), owner.Owner());
        body = std::make_unique<ByteBlock>(200);
        body->Write(std::string(200, 'x'));
    }
    void TearDown() override {
        locator->Dispose();
        FilePoolTestFolder::TearDown();
    }
    std::shared_ptr<SectionArrival> Arrival() {
        return std::make_shared<SectionArrival>(locator, locator->ResourceInfo()->FileSections[0],
                                                body->TotalMemory().data());
    }

    test::TestOwner owner;
    std::shared_ptr<FileResourceLocator> locator;
    std::unique_ptr<ByteBlock> body;
};

TEST_F(SectionArrivalTest, OneWriterAtATimeWritesWhatHasArrivedOnceAStepOrTheLastBytesWait) {
    const auto arrival = Arrival();
    EXPECT_FALSE(arrival->Arrived(50, 64));
    ASSERT_TRUE(arrival->Arrived(100, 64));
    // More arrives while the writer has not run yet: it takes that too; no second writer starts.
    EXPECT_FALSE(arrival->Arrived(120, 64));
    arrival->WriteWhatArrived();
    EXPECT_EQ(arrival->Written(), 120);
    EXPECT_EQ(ReadText(locator->TemporaryPath()), std::string(120, 'x'));

    EXPECT_FALSE(arrival->Arrived(170, 64));
    ASSERT_TRUE(arrival->Arrived(200, 64));
    arrival->WriteWhatArrived();
    EXPECT_EQ(arrival->Written(), 200);
    EXPECT_FALSE(arrival->Arrived(200, 64));
}

TEST_F(SectionArrivalTest, ADroppedFrameOrAWriterThatCouldNotRunEndsTheEarlyWriting) {
    {
        const auto arrival = Arrival();
        ASSERT_TRUE(arrival->Arrived(100, 64));
        const auto* kept = body.get();
        arrival->KeepBody(std::move(body));
        // The writer that was started finds the frame gone and writes nothing; the body it
        // points into lives on with the arrival.
        arrival->WriteWhatArrived();
        EXPECT_EQ(arrival->Written(), 0);
        EXPECT_FALSE(arrival->Arrived(200, 64));
        EXPECT_FALSE(kept->IsDisposed());
    }
    EXPECT_EQ(ReadText(locator->TemporaryPath()), "");

    body = std::make_unique<ByteBlock>(200);
    body->Write(std::string(200, 'y'));
    const auto arrival = Arrival();
    ASSERT_TRUE(arrival->Arrived(100, 64));
    arrival->WriterCouldNotRun();
    EXPECT_FALSE(arrival->Arrived(200, 64));
}

// The writer runs on the file threads and hands nothing back to the receive path: the wait
// for idle is what learns that it caught up, and a writer started again after one has ended
// is waited for in turn.
TEST_F(SectionArrivalTest, WritersOnTheFileThreadsEndTheWaitForIdleOnceTheyCaughtUp) {
    const auto arrival = Arrival();
    asio::io_context io;
    struct Step {
        std::int32_t arrived;
        bool startsWriter;
        std::int32_t writtenAfter;
    };
    const Step steps[] = {{100, true, 100}, {150, false, 100}, {170, true, 170}, {200, true, 200}};
    auto receive = [&]() -> asio::awaitable<void> {
        for (const auto& step : steps) {
            const bool starts = arrival->Arrived(step.arrived, 64);
            EXPECT_EQ(starts, step.startsWriter) << step.arrived;
            if (starts) {
                arrival->StartWriter(io.get_executor());
            }
            co_await arrival->WaitUntilIdle();
            EXPECT_EQ(arrival->Written(), step.writtenAfter) << step.arrived;
        }
    };
    auto done = asio::co_spawn(io, receive, asio::use_future);
    io.run();
    done.get();
    EXPECT_EQ(ReadText(locator->TemporaryPath()), std::string(200, 'x'));
}

} // namespace
} // namespace pelmo::dmtp
