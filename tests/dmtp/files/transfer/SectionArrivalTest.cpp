#include "dmtp/files/resources/FileResourceTestFiles.h"
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/files/resources/FileResourceLocator.h"
#include "dmtp/files/transfer/SectionArrival.h"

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
    arrival->WriterEnded(true);
    EXPECT_EQ(arrival->Written(), 120);
    EXPECT_EQ(ReadText(locator->TemporaryPath()), std::string(120, 'x'));

    EXPECT_FALSE(arrival->Arrived(170, 64));
    ASSERT_TRUE(arrival->Arrived(200, 64));
    arrival->WriteWhatArrived();
    arrival->WriterEnded(true);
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
        arrival->WriterEnded(true);
        EXPECT_EQ(arrival->Written(), 0);
        EXPECT_FALSE(arrival->Arrived(200, 64));
        EXPECT_FALSE(kept->IsDisposed());
    }
    EXPECT_EQ(ReadText(locator->TemporaryPath()), "");

    body = std::make_unique<ByteBlock>(200);
    body->Write(std::string(200, 'y'));
    const auto arrival = Arrival();
    ASSERT_TRUE(arrival->Arrived(100, 64));
    arrival->WriterEnded(false);
    EXPECT_FALSE(arrival->Arrived(200, 64));
}

} // namespace
} // namespace pelmo::dmtp
