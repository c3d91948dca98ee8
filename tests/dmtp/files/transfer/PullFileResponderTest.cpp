#include "dmtp/files/transfer/FileTransferResponderFixture.h"

#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;
using test::ActorHarness;
using test::FileTransferResponderTest;
using test::ReadText;
using test::WriteText;

std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('a' + i % 23);
    }
    return text;
}

std::string Text(const std::optional<std::vector<std::uint8_t>>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string();
}

class PullFileTest : public FileTransferResponderTest {
protected:
    static WaitSmallFilePackage SmallPull(std::string path) {
        WaitSmallFilePackage request;
        request.Sign = 11;
        request.Path = std::move(path);
        request.Metadata = Meta();
        request.Message = "from the printer";
        return request;
    }
    static FileTransferRouterPackage OpenPull(std::string path, std::int32_t size) {
        FileTransferRouterPackage request;
        request.Sign = 12;
        request.Path = std::move(path);
        request.FileSectionSize = size;
        request.Metadata = Meta();
        return request;
    }
    static WaitFileSection SectionAt(std::int32_t handle, std::int64_t offset, std::int32_t length) {
        WaitFileSection request;
        request.Sign = 13;
        request.FileSection = std::make_shared<FileSection>();
        request.FileSection->ResourceHandle = handle;
        request.FileSection->Offset = offset;
        request.FileSection->Length = length;
        return request;
    }
    static WaitFinishedPackage Finished(std::int32_t handle) {
        WaitFinishedPackage request;
        request.Sign = 14;
        request.ResourceHandle = handle;
        return request;
    }
    // Opens a pull of `name` and answers its handle.
    std::int32_t Open(const std::string& name, std::int32_t size) {
        Send(Message::PullFileResourceInfoRequest, OpenPull(name, size));
        const auto answer = Answer<FileTransferRouterPackage>(Message::PullFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, 1) << answer.Message.value_or("");
        return answer.ResourceHandle;
    }
};

TEST_F(PullFileTest, ASmallPullAnswersTheWholeFileUpToTheLimit) {
    const auto content = Pattern(DmtpFileTransferActor::DefaultMaxSmallFileLength);
    WriteText(PathOf("limit.pdf"), content);
    WriteText(PathOf("over.pdf"), content + "x");

    Send(Message::PullSmallFileRequest, SmallPull("limit.pdf"));
    auto answer = Answer<WaitSmallFilePackage>(Message::PullSmallFileResponse);
    EXPECT_EQ(answer.Status, 1);
    EXPECT_EQ(answer.Sign, 11);
    EXPECT_EQ(answer.Path, PathOf("limit.pdf"));
    EXPECT_TRUE(Text(answer.Data) == content);
    ASSERT_NE(answer.FileInfo, nullptr);
    EXPECT_EQ(answer.FileInfo->Name, "limit.pdf");
    EXPECT_EQ(answer.FileInfo->FullName, PathOf("limit.pdf"));
    EXPECT_EQ(answer.FileInfo->Length, static_cast<std::int64_t>(content.size()));

    const auto* before = Event("transferring");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Type, TransferType::SmallPull);
    EXPECT_EQ(before->ResourcePath, "limit.pdf");
    EXPECT_EQ(before->FileInfo, nullptr);
    const auto* after = Event("transferred");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->FramesBefore, 1u);
    EXPECT_EQ(after->Type, TransferType::SmallPull);
    EXPECT_EQ(after->ResourcePath, PathOf("limit.pdf"));
    EXPECT_EQ(after->Outcome, Result::Success());
    ASSERT_NE(after->FileInfo, nullptr);
    EXPECT_EQ(after->FileInfo->Length, static_cast<std::int64_t>(content.size()));
    for (const auto thread : controller->Threads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }

    Send(Message::PullSmallFileRequest, SmallPull("over.pdf"));
    answer = Answer<WaitSmallFilePackage>(Message::PullSmallFileResponse);
    EXPECT_EQ(answer.Status, 26);
    EXPECT_FALSE(answer.Data.has_value());
    EXPECT_EQ(events.back().Outcome, (Result{ResultCode::Error, "文件长度太长。"}));
}

TEST_F(PullFileTest, ASmallPullThatReadsNothingSaysWhy) {
    WriteText(PathOf("empty.pdf"), "");
    fs::create_directory(PathOf("folder"));
    WriteText(PathOf("kept.pdf"), "kept");
    struct Case {
        std::string Name;
        std::string Path;
        bool Permit;
        std::uint8_t Status;
        std::optional<std::string> Message;
        Result Outcome;
    };
    const std::vector<Case> cases{
        {"empty", "empty.pdf", true, 27, "from the printer", {ResultCode::Error, "读取文件长度错误。"}},
        {"missing",
         "missing.pdf",
         true,
         20,
         "from the printer",
         {ResultCode::Error, "文件‘" + PathOf("missing.pdf") + "’不存在。"}},
        {"a folder",
         "folder",
         true,
         20,
         "from the printer",
         {ResultCode::Error, "文件‘" + PathOf("folder") + "’不存在。"}},
        {"refused",
         "kept.pdf",
         false,
         12,
         std::nullopt,
         {ResultCode::Error, "远程终端拒绝该操作，反馈信息：。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        events.clear();
        plugin.Permit = c.Permit;
        Send(Message::PullSmallFileRequest, SmallPull(c.Path));
        const auto answer = Answer<WaitSmallFilePackage>(Message::PullSmallFileResponse);
        EXPECT_EQ(answer.Status, c.Status);
        EXPECT_EQ(answer.Path, PathOf(c.Path));
        EXPECT_EQ(answer.Message, c.Message);
        EXPECT_FALSE(answer.Data.has_value());
        EXPECT_EQ(answer.FileInfo, nullptr);
        ASSERT_NE(Event("transferred"), nullptr);
        EXPECT_EQ(Event("transferred")->Outcome, c.Outcome);
        EXPECT_EQ(Event("transferred")->FileInfo, nullptr);
    }
    EXPECT_FALSE(fs::exists(PathOf("missing.pdf")));
    EXPECT_TRUE(controller->Threads().size() == 1u) << "only the empty file is read";
}

TEST_F(PullFileTest, ASmallPullThatFailsIsNeverReportedAsSuccess) {
    plugin.FailTransferring = true;
    Send(Message::PullSmallFileRequest, SmallPull("a.pdf"));
    const auto answer = Answer<WaitSmallFilePackage>(Message::PullSmallFileResponse);
    EXPECT_EQ(answer.Status, 4);
    EXPECT_EQ(answer.Message, "plugin failed");
    ASSERT_NE(Event("transferred"), nullptr);
    EXPECT_EQ(Event("transferred")->Outcome, Result::FromMessage("plugin failed"));

    // A file being pushed is open for writing and cannot be read.
    plugin.FailTransferring = false;
    events.clear();
    FileTransferRouterPackage push;
    push.Path = "b.pdf";
    push.FileInfo = Describe("b.pdf", 4);
    push.FileSectionSize = 4;
    Send(Message::PushFileResourceInfoRequest, push);
    Send(Message::PullSmallFileRequest, SmallPull("b.pdf.dmtpfile"));
    EXPECT_EQ(Answer<WaitSmallFilePackage>(Message::PullSmallFileResponse).Status, 4);
    ASSERT_NE(Event("transferred"), nullptr);
    EXPECT_EQ(Event("transferred")->Outcome.Code, ResultCode::Exception);
}

TEST_F(PullFileTest, ASmallPullWhoseAnswerCannotBeSentRaisesNoEvent) {
    WriteText(PathOf("a.pdf"), "data");
    harness.transport->Fail = true;
    Send(Message::PullSmallFileRequest, SmallPull("a.pdf"));
    EXPECT_EQ(Event("transferred"), nullptr);
    EXPECT_TRUE(Logged("File-transfer answer with protocol=41 not completed: transport down"))
        << harness.log.str();
}

TEST_F(PullFileTest, ASectionedPullReadsSectionsUntilItIsFinished) {
    const auto content = Pattern(100'000);
    WriteText(PathOf("scan.pdf"), content);
    const auto handle = Open("scan.pdf", 65'536);
    const auto opened = Answer<FileTransferRouterPackage>(Message::PullFileResourceInfoResponse);
    ASSERT_NE(opened.FileInfo, nullptr);
    EXPECT_EQ(opened.FileInfo->Length, 100'000);
    EXPECT_EQ(opened.FileInfo->Name, "scan.pdf");
    EXPECT_EQ(opened.FileInfo->FullName, PathOf("scan.pdf"));
    const auto* before = Event("transferring");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Type, TransferType::Pull);
    EXPECT_EQ(before->ResourcePath, "scan.pdf");
    EXPECT_EQ(Event("transferred"), nullptr);

    struct Case {
        std::int64_t Offset;
        std::int32_t Length;
        std::uint8_t Status;
    };
    const std::vector<Case> cases{
        {0, 65'536, 1},   {65'536, 34'464, 1},
        {0, 0, 1},        {65'536, 34'465, 27},
        {100'000, 1, 27}, {0, -1, 27},
        {-1, 10, 27},     {0, DmtpFileTransferActor::MaxPullSectionLength + 1, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Length));
        Send(Message::PullFileSectionRequest, SectionAt(handle, c.Offset, c.Length));
        const auto answer = Answer<WaitFileSection>(Message::PullFileSectionResponse);
        EXPECT_EQ(answer.Status, c.Status);
        EXPECT_EQ(answer.Sign, 13);
        if (c.Status == 1) {
            ASSERT_NE(answer.Value, nullptr);
            EXPECT_TRUE(answer.Value->ToString() ==
                        content.substr(static_cast<std::size_t>(c.Offset), c.Length));
        } else {
            EXPECT_EQ(answer.Value, nullptr);
        }
    }

    Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
    EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
    const auto* after = Event("transferred");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Type, TransferType::Pull);
    EXPECT_EQ(after->Outcome, Result::Success());
    EXPECT_EQ(after->ResourcePath, PathOf("scan.pdf"));
    ASSERT_NE(after->FileInfo, nullptr);
    EXPECT_EQ(after->FileInfo->Length, 100'000);

    Send(Message::PullFileSectionRequest, SectionAt(handle, 0, 10));
    EXPECT_EQ(Answer<WaitFileSection>(Message::PullFileSectionResponse).Status, 24);
}

TEST_F(PullFileTest, AHandleServesOnlyItsOwnConnection) {
    WriteText(PathOf("scan.pdf"), "content");
    const auto handle = Open("scan.pdf", 4);
    ActorHarness other;
    auto otherFiles = MakeActor(other);
    SendTo(other, otherFiles, Message::PullFileSectionRequest, SectionAt(handle, 0, 4));
    EXPECT_EQ(AnswerFrom<WaitFileSection>(other, Message::PullFileSectionResponse).Status, 24);
    SendTo(other, otherFiles, Message::FinishedFileResourceInfoRequest, Finished(handle));
    EXPECT_EQ(AnswerFrom<WaitFinishedPackage>(other, Message::FinishedFileResourceInfoResponse).Status, 24);

    Send(Message::PullFileSectionRequest, SectionAt(handle, 0, 4));
    EXPECT_EQ(Answer<WaitFileSection>(Message::PullFileSectionResponse).Status, 1);
}

TEST_F(PullFileTest, APullThatCannotBeOpenedSaysWhy) {
    WriteText(PathOf("scan.pdf"), "content");
    struct Case {
        std::string Name;
        std::string Path;
        std::int32_t Size;
        bool Permit;
        std::uint8_t Status;
        std::optional<std::string> AnswerPath;
    };
    const std::vector<Case> cases{
        {"missing", "missing.pdf", 4, true, 20, PathOf("missing.pdf")},
        {"refused", "scan.pdf", 4, false, 12, "scan.pdf"},
        {"no section size", "scan.pdf", 0, true, 4, "scan.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        plugin.Permit = c.Permit;
        plugin.Message = c.Permit ? std::nullopt : std::optional<std::string>("private");
        Send(Message::PullFileResourceInfoRequest, OpenPull(c.Path, c.Size));
        const auto answer = Answer<FileTransferRouterPackage>(Message::PullFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, c.Status);
        EXPECT_EQ(answer.Path, c.AnswerPath);
        EXPECT_EQ(answer.ResourceHandle, 0);
        EXPECT_EQ(answer.FileInfo, nullptr);
        if (!c.Permit) {
            EXPECT_EQ(answer.Message, "private");
        }
        if (c.Status == 4) {
            ASSERT_TRUE(answer.Message.has_value());
            EXPECT_FALSE(answer.Message->empty());
        }
    }
    EXPECT_FALSE(fs::exists(PathOf("missing.pdf")));
    EXPECT_EQ(controller->Inner().Count(), 0u);
}

TEST_F(PullFileTest, ASectionedPullServesOnlyARegularFile) {
    // Each is refused as the small pull refuses it, without opening it: a named pipe would
    // hold a file thread until someone wrote to it, and a link would lead out of the folder.
    WriteText(PathOf("scan.pdf"), "content");
    fs::create_directory(PathOf("folder"));
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
    fs::create_symlink(PathOf("scan.pdf"), PathOf("link.pdf"));
    for (const std::string name : {"folder", "pipe", "link.pdf"}) {
        SCOPED_TRACE(name);
        Send(Message::PullFileResourceInfoRequest, OpenPull(name, 4));
        const auto answer = Answer<FileTransferRouterPackage>(Message::PullFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, 20);
        EXPECT_EQ(answer.Path, PathOf(name));
        Send(Message::PullSmallFileRequest, SmallPull(name));
        EXPECT_EQ(Answer<WaitSmallFilePackage>(Message::PullSmallFileResponse).Status, 20);
    }
    EXPECT_EQ(controller->Inner().Count(), 0u);
}

TEST_F(PullFileTest, ASectionRequestWithoutASectionGoesUnanswered) {
    WaitFileSection request;
    request.Sign = 1;
    Send(Message::PullFileSectionRequest, request);
    EXPECT_EQ(Answers(), 0u);
    EXPECT_EQ(harness.log.str(), "");
}

} // namespace
} // namespace pelmo::dmtp
