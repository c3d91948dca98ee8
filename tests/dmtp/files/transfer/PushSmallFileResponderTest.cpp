/*
 * Sends whole small files to the responder in single requests and checks that the disk, the answer
 * frame and the recorded plugin events tell the same story. Tests set switches on the plugin, the
 * controller or the transport, send a request built by Push, then read the answer and the
 * "transferred" event. The order under test is plugin decision, write on a file thread, answer,
 * then event, so a failure at one stage decides what the later ones may show.
 */
#include "dmtp/files/transfer/FileTransferResponderFixture.h"
#include "dmtp/files/transfer/SmallFileWriter.h"

#include <filesystem>
#include <thread>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FileTransferResponderTest;
using test::ReadText;
using test::WriteText;

class PushSmallFileTest : public FileTransferResponderTest {
protected:
    // Without content, Data and Len keep their defaults and the description says 0 bytes, which
    // makes the empty push. The sign and the two ids are fixed so that a test can find the sign
    // echoed and the ids swapped in the answer.
    static WaitSmallFilePackage Push(std::optional<std::string> path, std::optional<std::string> content) {
        WaitSmallFilePackage request;
        request.Sign = 42;
        request.SourceId = "printer";
        request.TargetId = "client";
        request.Path = std::move(path);
        request.Metadata = Meta();
        request.FileInfo = Describe("a.pdf", content ? static_cast<std::int64_t>(content->size()) : 0);
        if (content) {
            request.Data = Bytes(*content);
            request.Len = static_cast<std::int32_t>(content->size());
        }
        return request;
    }

    // No temporary file of a small push stays behind, whatever happened.
    void ExpectNoTemporaryFiles() const {
        // Looks only at direct entries of the folder, not into subfolders. The whole path is
        // searched, so the folder's own name must not contain the suffix.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            EXPECT_EQ(entry.path().string().find(SmallFileWriter::TemporarySuffix), std::string::npos)
                << entry.path();
        }
    }
};

TEST_F(PushSmallFileTest, APermittedPushIsWrittenAndAnsweredBeforeTheEvent) {
    Send(Message::PushSmallFileRequest, Push("a.pdf", "%PDF-scan"));

    const auto target = PathOf("a.pdf");
    EXPECT_EQ(ReadText(target), "%PDF-scan");
    ExpectNoTemporaryFiles();

    ASSERT_EQ(Answers(), 1u);
    const auto answer = Answer<WaitSmallFilePackage>(Message::PushSmallFileResponse);
    EXPECT_EQ(answer.Status, 1);
    EXPECT_EQ(answer.Sign, 42);
    EXPECT_EQ(answer.Path, target);
    EXPECT_EQ(answer.SourceId, "client");
    EXPECT_EQ(answer.TargetId, "printer");
    EXPECT_EQ(answer.FileInfo, nullptr);
    EXPECT_FALSE(answer.Data.has_value());
    // On the wire: an absent description, then the null bytes field.
    EXPECT_EQ(harness.transport->Frames.back().Body.substr(harness.transport->Frames.back().Body.size() - 5),
              std::string("\x00\xff\xff\xff\xff", 5));

    const auto* before = Event("transferring");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Type, TransferType::SmallPush);
    // Before the write the event carries the path as requested; the later event carries the
    // resolved target.
    EXPECT_EQ(before->SavePath, "a.pdf");
    ASSERT_NE(before->FileInfo, nullptr);
    EXPECT_EQ(before->FileInfo->Name, "a.pdf");
    ASSERT_NE(before->Meta, nullptr);
    EXPECT_EQ(*before->Meta, *Meta());

    const auto* after = Event("transferred");
    ASSERT_NE(after, nullptr);
    // One frame had already gone out when this event was raised, which proves that the answer
    // precedes it.
    EXPECT_EQ(after->FramesBefore, 1u);
    EXPECT_EQ(after->Type, TransferType::SmallPush);
    EXPECT_EQ(after->Outcome, Result::Success());
    EXPECT_EQ(after->SavePath, target);
    ASSERT_NE(after->FileInfo, nullptr);
    EXPECT_EQ(after->FileInfo->Name, "a.pdf");
    // "%PDF-scan" is 9 bytes long.
    EXPECT_EQ(after->FileInfo->Length, 9);
}

TEST_F(PushSmallFileTest, ThePluginsPathIsResolvedAgainstTheRootOrTakenAsItIs) {
    // The subfolder must exist beforehand, since a push into a missing folder fails.
    fs::create_directory(PathOf("sub"));
    struct Case {
        std::string PluginPath;
        std::string Written;
    };
    for (const auto& c :
         {Case{"sub/../b.pdf", PathOf("b.pdf")}, Case{PathOf("sub/c.pdf"), PathOf("sub/c.pdf")}}) {
        // The plugin's path takes the place of the requested one, so "ignored.pdf" must never
        // appear. The relative "sub/../b.pdf" ends up as b.pdf directly in the root, and the
        // answer names that normalized path.
        plugin.SavePath = c.PluginPath;
        Send(Message::PushSmallFileRequest, Push("ignored.pdf", "x"));
        EXPECT_EQ(ReadText(c.Written), "x") << c.PluginPath;
        EXPECT_EQ(Answer<WaitSmallFilePackage>(Message::PushSmallFileResponse).Path, c.Written);
    }
    EXPECT_FALSE(fs::exists(PathOf("ignored.pdf")));
}

TEST_F(PushSmallFileTest, AnEarlierFileIsReplacedWholeAndAnEmptyPushLeavesAnEmptyFile) {
    // The old text has 29 bytes and the new one 3, so writing over it without truncating would
    // leave 26 old bytes behind.
    WriteText(PathOf("a.pdf"), "an older and much longer scan");
    Send(Message::PushSmallFileRequest, Push("a.pdf", "new"));
    EXPECT_EQ(ReadText(PathOf("a.pdf")), "new");

    // Absent content is still a successful push: it replaces "new" with a file of zero bytes.
    Send(Message::PushSmallFileRequest, Push("a.pdf", std::nullopt));
    EXPECT_EQ(Answer<WaitSmallFilePackage>(Message::PushSmallFileResponse).Status, 1);
    EXPECT_TRUE(fs::exists(PathOf("a.pdf")));
    EXPECT_EQ(fs::file_size(PathOf("a.pdf")), 0u);
    ExpectNoTemporaryFiles();
}

TEST_F(PushSmallFileTest, ARefusalWritesNothingAndReportsTheRefusalText) {
    plugin.Permit = false;
    struct Case {
        std::optional<std::string> Reason;
        std::string Outcome;
    };
    // The answer passes the plugin's reason on unchanged, null included, while the event wraps it
    // in a sentence. A null reason leaves nothing between the colon and the closing full stop.
    for (const auto& c : {Case{std::nullopt, "远程终端拒绝该操作，反馈信息：。"},
                          Case{"folder full", "远程终端拒绝该操作，反馈信息：folder full。"}}) {
        // Events pile up across rounds; clearing them keeps the lookup below from finding the
        // previous round's event.
        events.clear();
        plugin.Message = c.Reason;
        Send(Message::PushSmallFileRequest, Push("a.pdf", "data"));
        const auto answer = Answer<WaitSmallFilePackage>(Message::PushSmallFileResponse);
        EXPECT_EQ(answer.Status, 12);
        EXPECT_EQ(answer.Message, c.Reason);
        const auto* after = Event("transferred");
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->Outcome, (Result{ResultCode::Error, c.Outcome}));
    }
    EXPECT_FALSE(fs::exists(PathOf("a.pdf")));
    // No thread was recorded for a write, so the refusal takes effect before any file work begins.
    EXPECT_TRUE(controller->Threads().empty());
}

TEST_F(PushSmallFileTest, AFailureIsAnsweredAsAnExceptionAndNeverReportedAsSuccess) {
    // The two flags inject a fault into the plugin or the write; with both false, the path itself
    // causes the failure.
    struct Case {
        std::string Name;
        bool FailPlugin;
        bool FailWrite;
        std::string SavePath;
    };
    fs::create_directory(PathOf("folder"));
    const std::vector<Case> cases{
        {"plugin throws", true, false, "a.pdf"},
        {"disk full", false, true, "a.pdf"},
        {"target is a folder", false, false, "folder"},
        {"no such folder", false, false, "missing/a.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        events.clear();
        // Restored in each round, so that the check at the end shows a failed write left the
        // earlier content whole. This matters most for "disk full", where a.pdf is the real
        // target.
        WriteText(PathOf("a.pdf"), "the earlier scan");
        plugin.FailTransferring = c.FailPlugin;
        controller->FailWrites = c.FailWrite;
        Send(Message::PushSmallFileRequest, Push(c.SavePath, "the new scan"));

        const auto answer = Answer<WaitSmallFilePackage>(Message::PushSmallFileResponse);
        EXPECT_EQ(answer.Status, 4);
        ASSERT_TRUE(answer.Message.has_value());
        EXPECT_FALSE(answer.Message->empty());
        const auto* after = Event("transferred");
        ASSERT_NE(after, nullptr);
        // The event is raised even when the plugin's own "transferring" handler threw, and it
        // carries the same text as the answer.
        EXPECT_EQ(after->Outcome.Code, ResultCode::Exception);
        EXPECT_EQ(after->Outcome.Message, *answer.Message);
        EXPECT_EQ(ReadText(PathOf("a.pdf")), "the earlier scan");
        EXPECT_TRUE(fs::is_directory(PathOf("folder")));
        ExpectNoTemporaryFiles();
    }
}

TEST_F(PushSmallFileTest, TheFileIsWrittenOnTheFileThreads) {
    Send(Message::PushSmallFileRequest, Push("a.pdf", "data"));
    const auto threads = controller->Threads();
    // Stops the test here if nothing was recorded, because front() on an empty list is undefined.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST_F(PushSmallFileTest, AnAnswerThatCannotBeSentIsLoggedAndEndsTheResponder) {
    // The file is written before the answer is attempted, so it stays on disk though the sender
    // never hears of it. The event follows a sent answer and is therefore absent.
    harness.transport->Fail = true;
    Send(Message::PushSmallFileRequest, Push("a.pdf", "data"));
    EXPECT_EQ(ReadText(PathOf("a.pdf")), "data");
    EXPECT_EQ(Event("transferred"), nullptr);
    EXPECT_TRUE(Logged("File-transfer answer with protocol=43 not completed: transport down"))
        << harness.log.str();
}

TEST_F(PushSmallFileTest, APluginFailingAfterTheAnswerIsOnlyLogged) {
    // The answer has left by the time this handler throws, so its status stays 1 and the log is
    // the only trace of the error.
    plugin.FailTransferred = true;
    Send(Message::PushSmallFileRequest, Push("a.pdf", "data"));
    EXPECT_EQ(Answer<WaitSmallFilePackage>(Message::PushSmallFileResponse).Status, 1);
    EXPECT_TRUE(Logged("protocol=43 not completed: plugin failed afterwards")) << harness.log.str();
}

} // namespace
} // namespace pelmo::dmtp
