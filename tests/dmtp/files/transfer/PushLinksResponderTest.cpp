/*
 * Checks that a push treats symbolic links as obstacles and not as paths to follow. A link found
 * at the announcement, at the target or at the temporary path, refuses the push; one that appears
 * at the target later is itself replaced by the finished file. A read-only file in another folder
 * serves as the link's destination, and its text and permissions are compared after each attempt.
 * The last tests cover a refused resume that must clean up after itself and a folder reached under
 * two names.
 */
#include "dmtp/files/transfer/PushFileFixture.h"

#include <filesystem>

#include <sys/stat.h>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;

// The scans folder holds links a user (or another program) put there; a push never writes
// through them.
class PushLinksTest : public test::PushFileFixture {
protected:
    void SetUp() override {
        PushFileFixture::SetUp();
        outside = PathOf("outside/secret.txt");
        fs::create_directory(PathOf("outside"));
        test::WriteText(outside, "keep me");
        // Read-only for everyone, so that a push which first made the file writable is noticed by
        // its changed permissions even if the text survived.
        fs::permissions(outside, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    void TearDown() override {
        fs::permissions(outside, fs::perms::owner_all);
        PushFileFixture::TearDown();
    }
    void ExpectOutsideUntouched() {
        EXPECT_EQ(test::ReadText(outside), "keep me");
        EXPECT_EQ(fs::status(outside).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    std::string outside;
};

TEST_F(PushLinksTest, ALinkAtTheTemporaryOrTheTargetPathIsRefused) {
    struct Case {
        std::string Link;
        std::int32_t Continuation;
    };
    // A resume would measure the file the link points to, which holds enough bytes.
    for (const auto& c : {Case{"scan.pdf.dmtpfile", 0}, Case{"scan.pdf.dmtpfile", 1}, Case{"scan.pdf", 0}}) {
        const auto& link = c.Link;
        SCOPED_TRACE(link + " " + std::to_string(c.Continuation));
        fs::create_symlink(outside, PathOf(link));
        Send(Message::PushFileResourceInfoRequest,
             Announce("scan.pdf", Describe("scan.pdf", 7), 4, c.Continuation));
        const auto answer = Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, 4);
        EXPECT_EQ(answer.Message, "目标文件或其临时文件是符号链接");
        EXPECT_TRUE(fs::is_symlink(PathOf(link)));
        ExpectOutsideUntouched();
        EXPECT_EQ(controller->Inner().Count(), 0u);
        // Removes the link and not the file behind it; the next round could not create its own
        // link over a leftover one.
        fs::remove(PathOf(link));
    }
}

TEST_F(PushLinksTest, AFinishedPushReplacesALinkThatAppearedAtItsTarget) {
    const auto handle = Open("scan.pdf", 6, 4);
    SendSections(handle, "abcdef", 4);
    // Created after the announcement was accepted, so the check made there cannot have seen it.
    // The final move has to replace the link instead of writing to its destination.
    fs::create_symlink(outside, PathOf("scan.pdf"));
    Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
    EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
    EXPECT_FALSE(fs::is_symlink(PathOf("scan.pdf")));
    EXPECT_EQ(test::ReadText(PathOf("scan.pdf")), "abcdef");
    ExpectOutsideUntouched();
}

TEST_F(PushLinksTest, ARefusedResumeLeavesNoTemporaryFile) {
    // Section 1 starts at byte 4, but there is no temporary file at all. Measuring it must not
    // leave an empty one behind.
    Send(Message::PushFileResourceInfoRequest, Announce("scan.pdf", Describe("scan.pdf", 8), 4, 1));
    const auto answer = Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
    EXPECT_EQ(answer.Status, 4);
    EXPECT_EQ(answer.Message, "续传文件长度错误");
    EXPECT_NE(answer.ResourceHandle, 0);
    EXPECT_FALSE(fs::exists(Temporary("scan.pdf")));
    EXPECT_EQ(controller->Inner().Count(), 0u);
    // The refused answer carried a handle, but no push is open under it, so a section sent with it
    // finds nothing.
    Send(Message::PushFileSectionRequest, Section(answer.ResourceHandle, 1, 4, 4, "abcd"));
    EXPECT_EQ(Answer<WaitFileSection>(Message::PushFileSectionResponse).Status, 24);
}

TEST_F(PushLinksTest, TwoSpellingsOfOneTargetAreOneTarget) {
    // The same folder reached through a link: the names differ, the file is one. The first
    // printer is online, so the second must be refused.
    fs::create_directory(PathOf("real"));
    fs::create_directory_symlink(PathOf("real"), PathOf("alias"));
    harness.GoOnline();
    Open("real/scan.pdf", 6, 4);
    test::ActorHarness other;
    auto otherFiles = MakeActor(other);
    // Comparing the paths as text would find no conflict here; the folder link has to be resolved
    // first.
    SendTo(other, otherFiles, Message::PushFileResourceInfoRequest,
           Announce("alias/scan.pdf", Describe("scan.pdf", 6), 4));
    const auto answer = AnswerFrom<FileTransferRouterPackage>(other, Message::PushFileResourceInfoResponse);
    EXPECT_EQ(answer.Status, 4);
    EXPECT_EQ(answer.Message, "目标文件正在被另一台打印机写入");
    EXPECT_EQ(controller->Inner().Count(), 1u);
}

} // namespace
} // namespace pelmo::dmtp
