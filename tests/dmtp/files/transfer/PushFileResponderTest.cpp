/*
 * Drives a push through its whole life and checks the answers, the plugin events, the log and the
 * files on disk together. Sections go into a temporary file beside the target, and only the finish
 * request moves that file to the target path, raises the "transferred" event and then answers. The
 * tests cover complete pushes, refused announcements, resumes, sections written while their frame
 * is still arriving, failures at the end, lost answers and two connections competing for one
 * target. Handles come from the announcement's answer, so each scenario with sections starts
 * there.
 */
#include "dmtp/files/transfer/PushFileFixture.h"

#include <filesystem>
#include <fstream>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;
using test::ActorHarness;
using test::Bytes;
using test::FileTransferResponderTest;
using test::ReadText;
using test::WriteText;

using PushFileTest = test::PushFileFixture;

TEST_F(PushFileTest, ASectionedPushIsPutInPlaceAndReportedBeforeTheAnswer) {
    struct Case {
        std::string Content;
        std::int32_t Size;
    };
    // A short last section; a length that is a multiple of the size, so the last section is
    // empty; an empty file, whose one section is empty.
    for (const auto& c : {Case{"0123456789", 4}, Case{"01234567", 4}, Case{"", 4}}) {
        SCOPED_TRACE(c.Content);
        // Drops the events of the previous round, so that the lookups below can only find those of
        // this push.
        events.clear();
        const auto handle = Open("scan.pdf", static_cast<std::int64_t>(c.Content.size()), c.Size);
        const auto* before = Event("transferring");
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(before->Type, TransferType::Push);
        EXPECT_EQ(before->SavePath, "scan.pdf");
        ASSERT_NE(before->FileInfo, nullptr);
        EXPECT_EQ(before->FileInfo->Name, "scan.pdf");

        SendSections(handle, c.Content, c.Size);
        // All bytes have arrived, yet the target must not exist: a reader of the folder never sees
        // a file whose push has not been finished.
        EXPECT_FALSE(fs::exists(PathOf("scan.pdf")));
        // Taken just before the finish request. The event carries the number of frames sent when
        // it was raised, so equality below proves that the plugin heard of the file before the
        // peer got its answer.
        const auto answersBefore = Answers();
        Send(Message::FinishedFileResourceInfoRequest, Finished(handle));

        const auto answer = Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, 1) << answer.Message.value_or("");
        EXPECT_EQ(answer.Sign, 9);
        EXPECT_EQ(ReadText(PathOf("scan.pdf")), c.Content);
        EXPECT_FALSE(fs::exists(Temporary("scan.pdf")));
        const auto* after = Event("transferred");
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->FramesBefore, answersBefore);
        EXPECT_EQ(after->Type, TransferType::Push);
        EXPECT_EQ(after->Outcome, Result::Success());
        // The path changes between the two events: "transferring" carried the path as announced,
        // this one carries the full path on the disk.
        EXPECT_EQ(after->SavePath, PathOf("scan.pdf"));
        EXPECT_EQ(after->ResourcePath, std::nullopt);
        ASSERT_NE(after->FileInfo, nullptr);
        EXPECT_EQ(after->FileInfo->Length, static_cast<std::int64_t>(c.Content.size()));
        ASSERT_NE(after->Meta, nullptr);
        EXPECT_EQ(*after->Meta, *Meta());
        // The rounds share one name, and the next one again expects no target before its finish
        // request.
        fs::remove(PathOf("scan.pdf"));
    }
}

// Each refusal must leave no trace: handle 0, no entry in the controller and no temporary file. A
// case without a message accepts whatever text comes back, as long as it is not empty.
TEST_F(PushFileTest, AnAnnouncementThatCannotBeServedOpensNothing) {
    struct Case {
        std::string Name;
        FileTransferRouterPackage Request;
        bool Refuse;
        std::uint8_t Status;
        std::optional<std::string> Message;
    };
    std::vector<Case> cases;
    cases.push_back({"refused", Announce("a.pdf", Describe("a.pdf", 10), 4), true, 12, "not now"});
    cases.push_back({"no description", Announce("a.pdf", nullptr, 4), false, 4, "文件描述缺失"});
    // 2^40 bytes in sections of one byte would need over 2^40 sections, far more than the 32-bit
    // section index can number.
    cases.push_back({"too many sections", Announce("a.pdf", Describe("a.pdf", std::int64_t{1} << 40), 1),
                     false, 4, "分块数量超出限制"});
    // Ten bytes by four make three sections, 0 to 2. Continuing at 3 is still valid and means that
    // nothing is left to send; 4 is the first value out of range.
    cases.push_back({"resume past the end", Announce("a.pdf", Describe("a.pdf", 10), 4, 4), false, 4,
                     "续传位置超出范围"});
    cases.push_back({"no section size", Announce("a.pdf", Describe("a.pdf", 10), 0), false, 4, std::nullopt});
    cases.push_back({"negative length", Announce("a.pdf", Describe("a.pdf", -1), 4), false, 4, std::nullopt});
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only the "refused" case is turned down by the plugin; the others get its permission and
        // fail on their own content.
        plugin.Permit = !c.Refuse;
        plugin.Message = c.Refuse ? c.Message : std::nullopt;
        Send(Message::PushFileResourceInfoRequest, c.Request);
        const auto answer = Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, c.Status);
        ASSERT_TRUE(answer.Message.has_value());
        if (c.Message) {
            EXPECT_EQ(answer.Message, c.Message);
        } else {
            EXPECT_FALSE(answer.Message->empty());
        }
        EXPECT_EQ(answer.ResourceHandle, 0);
        EXPECT_EQ(controller->Inner().Count(), 0u);
        EXPECT_FALSE(fs::exists(Temporary("a.pdf")));
    }
    // Checked once for all cases: an announcement that was never accepted has no end to report
    // either.
    EXPECT_EQ(Event("transferred"), nullptr);
}

TEST_F(PushFileTest, AResumeNeedsTheSkippedSectionsOnTheDisk) {
    const std::string content(5'000, 'n');
    struct Case {
        std::size_t Left;
        std::uint8_t Status;
    };
    // 2,500 bytes do not hold the three sections skipped; 3,000 do; bytes beyond them are
    // dropped and written again.
    for (const auto& c : {Case{2'500, 4}, Case{3'000, 1}, Case{3'500, 1}}) {
        SCOPED_TRACE(c.Left);
        fs::remove(PathOf("scan.pdf"));
        // Old bytes are 'o' and new ones 'n', so the final content shows which sections were kept
        // and which were written by this push.
        WriteText(Temporary("scan.pdf"), std::string(c.Left, 'o'));
        Send(Message::PushFileResourceInfoRequest,
             Announce("scan.pdf", Describe("scan.pdf", 5'000), 1'000, 3));
        const auto answer = Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, c.Status);
        // Unlike the refusals above, a resume that fails on the length of the temporary file still
        // answers with a handle, so a caller has to look at the status and not at the handle.
        EXPECT_NE(answer.ResourceHandle, 0);
        if (c.Status != 1) {
            EXPECT_EQ(answer.Message, "续传文件长度错误");
            // The refusal leaves the partial file at its 2,500 bytes.
            EXPECT_EQ(fs::file_size(Temporary("scan.pdf")), c.Left);
            continue;
        }
        // Sends sections 3 and 4 with 1,000 bytes each, then the empty section 5 that ends a
        // length divisible by the size.
        SendSections(answer.ResourceHandle, content, 1'000, 3);
        Send(Message::FinishedFileResourceInfoRequest, Finished(answer.ResourceHandle));
        EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
        EXPECT_EQ(ReadText(PathOf("scan.pdf")), std::string(3'000, 'o') + std::string(2'000, 'n'));
    }
}

TEST_F(PushFileTest, AResumeIsMeasuredBeyondFourGigabytes) {
    // Two sections of 2,000,000,000 bytes skipped: 4,000,000,000 bytes must be there, a
    // product that 32 bits cannot hold. The temporary files are sparse.
    const std::int64_t skipped = 4'000'000'000;
    const std::int32_t size = 2'000'000'000;
    // One byte too few and exactly enough. Held in a signed 32-bit number, the product would wrap
    // to -294,967,296, a minimum that even the short file would meet.
    for (const std::int64_t left : {skipped - 1, skipped}) {
        SCOPED_TRACE(left);
        WriteText(Temporary("big.pdf"), "");
        fs::resize_file(Temporary("big.pdf"), static_cast<std::uintmax_t>(left));
        Send(Message::PushFileResourceInfoRequest,
             Announce("big.pdf", Describe("big.pdf", skipped + 3), size, 2));
        const auto answer = Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
        if (left < skipped) {
            EXPECT_EQ(answer.Status, 4);
            EXPECT_EQ(answer.Message, "续传文件长度错误");
            continue;
        }
        ASSERT_EQ(answer.Status, 1);
        // Built by hand because SendSections would need the whole four-gigabyte content in memory.
        // Section 2 is the last one and holds the 3 bytes after the skipped part.
        Send(Message::PushFileSectionRequest, Section(answer.ResourceHandle, 2, skipped, 3, "end"));
        Send(Message::FinishedFileResourceInfoRequest, Finished(answer.ResourceHandle));
        EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
        EXPECT_EQ(fs::file_size(PathOf("big.pdf")), static_cast<std::uintmax_t>(skipped + 3));
    }
}

TEST_F(PushFileTest, AResumeFromTheLastSectionNeedsOnlyTheWholeFile) {
    // Ten bytes in sections of four: the third section is short, so all three end at 10.
    WriteText(Temporary("scan.pdf"), "0123456789");
    // Continuing at 3 skips every section, so the finish request follows at once. A plain 3 * 4
    // would demand 12 bytes of a ten-byte file; the end of the short section has to be capped at
    // the file's length.
    const auto handle = Open("scan.pdf", 10, 4, 3);
    Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
    EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
    EXPECT_EQ(ReadText(PathOf("scan.pdf")), "0123456789");
}

TEST_F(PushFileTest, AFreshPushStartsFromAnEmptyTemporaryFile) {
    // Zero and a negative continuation both mean a push from the start. The second round also
    // finds the target of the first one in place and must replace it.
    for (const std::int32_t continuation : {0, -1}) {
        SCOPED_TRACE(continuation);
        // Fifty old bytes are longer than the six new ones, so a temporary file that was not
        // emptied would show up as a tail of 'x'.
        WriteText(Temporary("scan.pdf"), std::string(50, 'x'));
        const auto handle = Open("scan.pdf", 6, 4, continuation);
        SendSections(handle, "abcdef", 4);
        Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
        EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
        EXPECT_EQ(ReadText(PathOf("scan.pdf")), "abcdef");
    }
}

TEST_F(PushFileTest, ASectionIsWrittenOnlyIntoAnOpenPushOfThisConnection) {
    // Eight bytes by four make sections 0 and 1 plus an empty section 2, so index 3 below is the
    // first that does not exist.
    const auto handle = Open("scan.pdf", 8, 4);
    ActorHarness other;
    auto otherFiles = MakeActor(other);
    struct Case {
        std::string Name;
        bool Elsewhere;
        WaitFileSection Request;
        std::uint8_t Status;
        std::optional<std::string> Message;
        std::uint8_t SectionStatus;
    };
    std::vector<Case> cases;
    // Flipping the lowest bit gives a number that is certain to differ from the open handle.
    cases.push_back({"unknown handle", false, Section(handle ^ 1, 0, 0, 4, "abcd"), 24, std::nullopt, 0});
    // The handle is valid, but on the other connection. It gets the same status 24 as an unknown
    // one, with no message that would tell the two apart.
    cases.push_back({"another connection", true, Section(handle, 0, 0, 4, "abcd"), 24, std::nullopt, 0});
    cases.push_back(
        {"one byte short", false, Section(handle, 0, 0, 4, "abc"), 4, "实际数据长度与期望长度不一致。", 3});
    cases.push_back(
        {"no bytes", false, Section(handle, 1, 4, 4, std::nullopt), 4, "实际数据长度与期望长度不一致。", 3});
    // Claimed and real length agree at zero here, so only the index can be the reason for the
    // refusal.
    cases.push_back({"beyond the last section", false, Section(handle, 3, 12, 0, std::nullopt), 4,
                     "实际数据块索引超出，可能写入的文件已经发生变化。", 3});
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto& connection = c.Elsewhere ? other : harness;
        SendTo(connection, c.Elsewhere ? otherFiles : files, Message::PushFileSectionRequest, c.Request);
        const auto answer = AnswerFrom<WaitFileSection>(connection, Message::PushFileSectionResponse);
        EXPECT_EQ(answer.Status, c.Status);
        EXPECT_EQ(answer.Message, c.Message);
        ASSERT_NE(answer.FileSection, nullptr);
        EXPECT_EQ(answer.FileSection->Status, c.SectionStatus);
        EXPECT_EQ(answer.Value, nullptr);
        // Checked after every case, so that a refused section which still reached the disk is
        // caught in its own round.
        EXPECT_EQ(fs::file_size(Temporary("scan.pdf")), 0u);
    }

    // A request without any section description cannot name a handle; it must still be answered
    // rather than dropped.
    WaitFileSection noSection;
    noSection.Sign = 3;
    Send(Message::PushFileSectionRequest, noSection);
    const auto answer = Answer<WaitFileSection>(Message::PushFileSectionResponse);
    EXPECT_EQ(answer.Status, 4);
    EXPECT_TRUE(answer.Message.has_value());
}

// A section's frame as the receive path holds it while it arrives: the whole length is
// announced, the body holds what has come so far.
class ArrivingFrame {
public:
    ArrivingFrame(std::uint16_t flag, std::string body) : body_(std::move(body)) {
        frame.ProtocolFlags = flag;
        frame.BodyLength = static_cast<std::int32_t>(body_.size());
        // Starts far smaller than the 200,000-byte sections used below, so that growth to the full
        // length can be seen in the capacity.
        frame.Body = std::make_unique<ByteBlock>(16 * 1024);
    }
    // The body's bytes up to `end` are in; shows the frame to the actor as the receive path does.
    void ArriveUpTo(std::size_t end, ActorHarness& harness,
                    const std::shared_ptr<DmtpFileTransferActor>& files) {
        // Continues where the last call stopped. `end` must not lie before that point, or the
        // unsigned difference wraps and the whole rest of the body is written.
        const auto from = static_cast<std::size_t>(frame.Body->Length());
        frame.Body->Write(std::string_view(body_).substr(from, end - from));
        // Read after the write, which may itself enlarge the block; a difference seen later is
        // therefore the actor's doing.
        capacityBefore = frame.Body->Capacity();
        harness.RunVoid(files->WriteArrivingSection(frame));
    }
    DmtpMessage frame;
    // The body's room before the actor saw it the last time.
    std::int32_t capacityBefore = 0;

private:
    const std::string body_;
};

TEST_F(PushFileTest, ASectionIsWrittenWhileItsFrameArrivesAndItsAnswerWritesOnlyTheRest) {
    const std::int32_t size = 200'000;
    std::string content(300'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The pattern repeats every 23 bytes, which does not divide the offsets used below, so a
        // piece written at a wrong place there does not match by chance.
        content[i] = static_cast<char>('a' + i % 23);
    }
    const auto handle = Open("scan.pdf", static_cast<std::int64_t>(content.size()), size);
    const auto body = test::BodyOf(Section(handle, 0, 0, size, content.substr(0, size)));
    // What the body holds ahead of the section's bytes. Adding it to a count of content bytes
    // gives the point up to which the frame must have arrived.
    const auto head = body.size() - static_cast<std::size_t>(size);
    ArrivingFrame arriving(files->Flag(Message::PushFileSectionRequest), body);

    // Less than a write's worth waits; the body takes its whole length at once.
    arriving.ArriveUpTo(head + 1'000, harness, files);
    EXPECT_EQ(fs::file_size(Temporary("scan.pdf")), 0U);
    EXPECT_LT(arriving.capacityBefore, arriving.frame.BodyLength);
    EXPECT_GE(arriving.frame.Body->Capacity(), arriving.frame.BodyLength);
    arriving.ArriveUpTo(head + 150'000, harness, files);
    // Compared as a plain condition, so that a failure does not print 150,000 characters.
    EXPECT_TRUE(ReadText(Temporary("scan.pdf")) == content.substr(0, 150'000));

    // Bytes that are on the disk are not written again, neither by a later writer nor by the
    // answer: a mark put over them stays.
    {
        // Opened for reading as well as writing: with `out` alone the stream would empty the file
        // and destroy the bytes under test.
        std::fstream temporary(Temporary("scan.pdf"), std::ios::in | std::ios::out | std::ios::binary);
        temporary.write("MARK", 4);
    }
    // The last 50,000 bytes come in, and only then is the frame handled as a complete request,
    // which produces the answer.
    arriving.ArriveUpTo(body.size(), harness, files);
    EXPECT_TRUE(harness.Run(files->InputReceivedData(arriving.frame)));
    const auto answer = Answer<WaitFileSection>(Message::PushFileSectionResponse);
    EXPECT_EQ(answer.Status, 1) << answer.Message.value_or("");
    ASSERT_NE(answer.FileSection, nullptr);
    EXPECT_EQ(answer.FileSection->Status, FileSection::kStatusFinished);
    const auto written = ReadText(Temporary("scan.pdf"));
    EXPECT_EQ(written.substr(0, 4), "MARK");
    // Also checks the length: the file ends exactly at 200,000 bytes, with no part of the section
    // appended twice.
    EXPECT_TRUE(written.substr(4) == content.substr(4, size - 4));
}

TEST_F(PushFileTest, OnlyASectionOfAnOpenPushOfThisConnectionIsWrittenEarly) {
    const auto handle = Open("scan.pdf", 300'000, 200'000);
    const std::string bytes(200'000, 'x');
    const std::vector<std::pair<const char*, std::string>> cases{
        {"unknown handle", test::BodyOf(Section(handle ^ 1, 0, 0, 200'000, bytes))},
        {"bytes that do not match the length", test::BodyOf(Section(handle, 0, 0, 199'999, bytes))},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        ArrivingFrame arriving(files->Flag(Message::PushFileSectionRequest), body);
        // About as much as was written early in the test above, so an untouched file is due to the
        // handle or the length and not to too few bytes.
        arriving.ArriveUpTo(150'000, harness, files);
        EXPECT_EQ(fs::file_size(Temporary("scan.pdf")), 0U);
        // The body still grows only with what arrives.
        EXPECT_EQ(arriving.frame.Body->Capacity(), arriving.capacityBefore);
    }
}

TEST_F(PushFileTest, TheEndOfAPushReportsWhatIsMissingOrFailed) {
    // Two of three sections never arrive.
    auto handle = Open("a.pdf", 10, 4);
    Send(Message::PushFileSectionRequest, Section(handle, 0, 0, 4, "0123"));
    Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
    auto answer = Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse);
    // The peer announced success, but the sections received decide: the push fails with status 25,
    // and the plugin gets a failure too.
    EXPECT_EQ(answer.Status, 25);
    ASSERT_NE(Event("transferred"), nullptr);
    EXPECT_EQ(Event("transferred")->Type, TransferType::Push);
    EXPECT_EQ(Event("transferred")->Outcome, (Result{ResultCode::Failure, "还有多个资源没有完成。"}));
    EXPECT_FALSE(fs::exists(PathOf("a.pdf")));

    // A complete push whose target is taken by a folder with something in it.
    events.clear();
    // A file cannot be renamed over a folder that is not empty, so the final move is bound to
    // fail. The announcement and the sections are still accepted; the conflict shows only at the
    // end.
    fs::create_directories(PathOf("b.pdf/inside"));
    handle = Open("b.pdf", 3, 4);
    SendSections(handle, "abc", 4);
    Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
    answer = Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse);
    EXPECT_EQ(answer.Status, 4);
    ASSERT_TRUE(answer.Message.has_value());
    ASSERT_NE(Event("transferred"), nullptr);
    EXPECT_EQ(Event("transferred")->Outcome.Code, ResultCode::Exception);
    // Plugin and peer are given the same text.
    EXPECT_EQ(Event("transferred")->Outcome.Message, *answer.Message);
    // The received bytes survive the failed move under the temporary name.
    EXPECT_EQ(ReadText(Temporary("b.pdf")), "abc");
}

TEST_F(PushFileTest, ACancelledPushThatIsCompleteIsStillPutInPlace) {
    const auto handle = Open("a.pdf", 3, 4);
    SendSections(handle, "abc", 4);
    // The code sent by the peer only shapes the outcome told to the plugin. Whether the file is
    // put in place depends on its sections being complete.
    Send(Message::FinishedFileResourceInfoRequest, Finished(handle, ResultCode::Canceled));
    EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
    EXPECT_EQ(ReadText(PathOf("a.pdf")), "abc");
    ASSERT_NE(Event("transferred"), nullptr);
    EXPECT_EQ(Event("transferred")->Outcome, Result::Canceled());
}

TEST_F(PushFileTest, TheEndOfAnUnknownHandleIsReportedAsAPull) {
    Send(Message::FinishedFileResourceInfoRequest, Finished(4711));
    EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 24);
    const auto* after = Event("transferred");
    ASSERT_NE(after, nullptr);
    // Without an open push behind the handle there is nothing to take a direction, description or
    // path from; the event falls back to a pull and leaves the others unset.
    EXPECT_EQ(after->Type, TransferType::Pull);
    EXPECT_EQ(after->FileInfo, nullptr);
    EXPECT_EQ(after->SavePath, std::nullopt);
    EXPECT_EQ(after->Outcome,
              (Result{ResultCode::Failure, "资源句柄4711对应的资源没有找到，可能操作已超时。"}));
}

TEST_F(PushFileTest, APluginFailingAtTheEndLeavesThePeerWithoutAnAnswer) {
    const auto handle = Open("a.pdf", 3, 4);
    SendSections(handle, "abc", 4);
    plugin.FailTransferred = true;
    const auto answersBefore = Answers();
    Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
    EXPECT_EQ(Answers(), answersBefore);
    // The plugin fails after the move, and the file is not taken back: the peer gets no answer
    // although its push has succeeded on the disk.
    EXPECT_EQ(ReadText(PathOf("a.pdf")), "abc");
    EXPECT_TRUE(Logged("protocol=39 not completed: plugin failed afterwards")) << harness.log.str();
}

TEST_F(PushFileTest, AnswersThatCannotBeSentAreDroppedAndOnlyTheEndIsLogged) {
    WriteText(PathOf("pulled.pdf"), "content");
    // Both handles have to be obtained while the transport still works, because they are read from
    // answers.
    const auto pushed = Open("a.pdf", 3, 4);
    FileTransferRouterPackage pull;
    pull.Path = "pulled.pdf";
    pull.FileSectionSize = 4;
    Send(Message::PullFileResourceInfoRequest, pull);
    const auto pulled =
        Answer<FileTransferRouterPackage>(Message::PullFileResourceInfoResponse).ResourceHandle;
    harness.transport->Fail = true;

    Send(Message::PushFileResourceInfoRequest, Announce("b.pdf", Describe("b.pdf", 3), 4));
    Send(Message::PushFileSectionRequest, Section(pushed, 0, 0, 3, "abc"));
    Send(Message::PullFileResourceInfoRequest, pull);
    WaitFileSection read;
    read.FileSection = std::make_shared<FileSection>();
    read.FileSection->ResourceHandle = pulled;
    read.FileSection->Length = 4;
    Send(Message::PullFileSectionRequest, read);
    EXPECT_EQ(harness.log.str(), "");

    // The work behind a lost answer is done all the same.
    EXPECT_EQ(ReadText(Temporary("a.pdf")), "abc");
    // The pushes of a.pdf and b.pdf plus two pulls of pulled.pdf: the two opened after the
    // transport failed count as well, although their peer never learns the handles.
    EXPECT_EQ(controller->Inner().Count(), 4u);
    Send(Message::FinishedFileResourceInfoRequest, Finished(pushed));
    EXPECT_EQ(ReadText(PathOf("a.pdf")), "abc");
    ASSERT_NE(Event("transferred"), nullptr);
    EXPECT_TRUE(Logged("File-transfer answer with protocol=39 not completed: transport down"))
        << harness.log.str();
}

TEST_F(PushFileTest, AnotherPrinterCannotPushToATargetInUse) {
    // The first printer has to be online for its claim to hold against the second connection.
    harness.GoOnline();
    Open("a.pdf", 10, 4);
    ActorHarness other;
    auto otherFiles = MakeActor(other);
    SendTo(other, otherFiles, Message::PushFileResourceInfoRequest,
           Announce("a.pdf", Describe("a.pdf", 10), 4));
    const auto answer = AnswerFrom<FileTransferRouterPackage>(other, Message::PushFileResourceInfoResponse);
    EXPECT_EQ(answer.Status, 4);
    EXPECT_EQ(answer.Message, "目标文件正在被另一台打印机写入");
    EXPECT_EQ(answer.ResourceHandle, 0);
}

} // namespace
} // namespace pelmo::dmtp
