#include "dmtp/files/transfer/PushFileFixture.h"

#include <filesystem>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;

class PushTakeoverTest : public test::PushFileFixture {
protected:
    // Sends one section of `content` (cut into sections of `size`) and answers its status.
    std::uint8_t SendOne(test::ActorHarness& connection, const std::shared_ptr<DmtpFileTransferActor>& actor,
                         std::int32_t handle, const std::string& content, std::int32_t size,
                         std::int32_t index) {
        const auto piece = content.substr(static_cast<std::size_t>(index) * size, size);
        SendTo(connection, actor, Message::PushFileSectionRequest,
               Section(handle, index, std::int64_t{index} * size, static_cast<std::int32_t>(piece.size()),
                       piece.empty() ? std::nullopt : std::optional(piece)));
        return AnswerFrom<WaitFileSection>(connection, Message::PushFileSectionResponse).Status;
    }
    std::uint8_t FinishOn(test::ActorHarness& connection, const std::shared_ptr<DmtpFileTransferActor>& actor,
                          std::int32_t handle) {
        SendTo(connection, actor, Message::FinishedFileResourceInfoRequest, Finished(handle));
        return AnswerFrom<WaitFinishedPackage>(connection, Message::FinishedFileResourceInfoResponse).Status;
    }
    std::size_t Transferred() const {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                      [](const auto& e) { return e.Name == "transferred"; }));
    }
};

TEST_F(PushTakeoverTest, ATakeoverRetiresTheEarlierPushForGood) {
    // Printer A (offline, as this harness is until a handshake) starts; printer B takes the
    // target over; A comes back with its old handle.
    const std::string mine = "AAAAaaaa";
    const std::string theirs = "BBBBbbbb";
    const auto first = Open("scan.pdf", 8, 4);
    ASSERT_EQ(SendOne(harness, files, first, mine, 4, 0), 1);

    test::ActorHarness other;
    auto printerB = MakeActor(other);
    SendTo(other, printerB, Message::PushFileResourceInfoRequest,
           Announce("scan.pdf", Describe("scan.pdf", 8), 4));
    const auto second = AnswerFrom<FileTransferRouterPackage>(other, Message::PushFileResourceInfoResponse);
    ASSERT_EQ(second.Status, 1) << second.Message.value_or("");
    ASSERT_EQ(SendOne(other, printerB, second.ResourceHandle, theirs, 4, 0), 1);

    EXPECT_EQ(SendOne(harness, files, first, mine, 4, 1), 24);
    events.clear();
    EXPECT_EQ(FinishOn(harness, files, first), 24);
    ASSERT_NE(Event("transferred"), nullptr);
    EXPECT_EQ(Event("transferred")->Outcome.Code, ResultCode::Failure);
    EXPECT_FALSE(fs::exists(PathOf("scan.pdf")));

    // A cannot resume from the bytes B wrote, though there are enough of them.
    Send(Message::PushFileResourceInfoRequest, Announce("scan.pdf", Describe("scan.pdf", 8), 4, 1));
    const auto resumed = Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
    EXPECT_EQ(resumed.Status, 4);
    EXPECT_EQ(resumed.Message, "续传文件长度错误");

    ASSERT_EQ(SendOne(other, printerB, second.ResourceHandle, theirs, 4, 1), 1);
    ASSERT_EQ(SendOne(other, printerB, second.ResourceHandle, theirs, 4, 2), 1);
    EXPECT_EQ(FinishOn(other, printerB, second.ResourceHandle), 1);
    EXPECT_EQ(test::ReadText(PathOf("scan.pdf")), theirs);
}

TEST_F(PushTakeoverTest, AResumeContinuesOnlyFromBytesOfItsOwnPrinter) {
    const std::string content = "AAAAaaaa";
    const auto first = Open("scan.pdf", 8, 4);
    ASSERT_EQ(SendOne(harness, files, first, content, 4, 0), 1);
    // The same printer after a dropped link: its own bytes count.
    const auto resumed = Open("scan.pdf", 8, 4, 1);
    SendSections(resumed, content, 4, 1);
    EXPECT_EQ(FinishOn(harness, files, resumed), 1);
    EXPECT_EQ(test::ReadText(PathOf("scan.pdf")), content);
}

TEST_F(PushTakeoverTest, ASecondAnnouncementOfTheSameTargetRetiresTheFirst) {
    // A printer that announces again has given its first attempt up (it timed out waiting
    // for the answer, or started over): the first push must not finish over mixed bytes.
    const auto first = Open("scan.pdf", 8, 4);
    ASSERT_EQ(SendOne(harness, files, first, "xxxxyyyy", 4, 0), 1);
    const auto second = Open("scan.pdf", 8, 4);
    EXPECT_NE(second, first);
    EXPECT_EQ(SendOne(harness, files, first, "xxxxyyyy", 4, 1), 24);
    EXPECT_EQ(FinishOn(harness, files, first), 24);
    SendSections(second, "01234567", 4);
    EXPECT_EQ(FinishOn(harness, files, second), 1);
    EXPECT_EQ(test::ReadText(PathOf("scan.pdf")), "01234567");
    EXPECT_EQ(controller->Inner().Count(), 1u);
}

TEST_F(PushTakeoverTest, ARepeatedFinishIsAnsweredWithoutASecondEvent) {
    const auto handle = Open("scan.pdf", 6, 4);
    SendSections(handle, "abcdef", 4);
    EXPECT_EQ(FinishOn(harness, files, handle), 1);
    EXPECT_EQ(FinishOn(harness, files, handle), 1);
    EXPECT_EQ(Transferred(), 1u);
    EXPECT_EQ(test::ReadText(PathOf("scan.pdf")), "abcdef");
}

} // namespace
} // namespace pelmo::dmtp
