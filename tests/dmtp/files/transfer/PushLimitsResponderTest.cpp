#include "dmtp/files/transfer/PushFileFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;

class PushLimitsTest : public test::PushFileFixture {
protected:
    FileTransferRouterPackage AnnounceAnswer(const std::string& name, std::int64_t length,
                                             std::int32_t size) {
        Send(Message::PushFileResourceInfoRequest, Announce(name, Describe(name, length), size));
        return Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
    }
    void SweepAll() { controller->Inner().Sweep(std::chrono::steady_clock::now() + std::chrono::minutes(2)); }
};

TEST_F(PushLimitsTest, AConnectionHoldsAtMostSixteenPushesOpen) {
    std::vector<std::int32_t> handles;
    for (int i = 0; i < 16; ++i) {
        handles.push_back(Open("scan" + std::to_string(i) + ".pdf", 6, 4));
    }
    const auto refused = AnnounceAnswer("one-more.pdf", 6, 4);
    EXPECT_EQ(refused.Status, 4);
    EXPECT_EQ(refused.Message, "未完成的文件传输过多");
    EXPECT_EQ(refused.ResourceHandle, 0);
    EXPECT_FALSE(fs::exists(Temporary("one-more.pdf")));

    // Another connection has its own allowance.
    test::ActorHarness other;
    auto otherFiles = MakeActor(other);
    SendTo(other, otherFiles, Message::PushFileResourceInfoRequest,
           Announce("elsewhere.pdf", Describe("elsewhere.pdf", 6), 4));
    EXPECT_EQ(AnswerFrom<FileTransferRouterPackage>(other, Message::PushFileResourceInfoResponse).Status, 1);

    // A push put in place gives its place back.
    SendSections(handles.front(), "abcdef", 4);
    Send(Message::FinishedFileResourceInfoRequest, Finished(handles.front()));
    EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
    EXPECT_EQ(AnnounceAnswer("one-more.pdf", 6, 4).Status, 1);
    EXPECT_EQ(files->OpenPushes().OpenPushes(), 16u);
}

TEST_F(PushLimitsTest, TheSectionListsOfAConnectionTakeAtMostSixtyFourMebibytes) {
    // Each list alone is allowed (40 MiB); two are not.
    const auto sections = std::int64_t{40 << 20} / static_cast<std::int64_t>(sizeof(FileSection));
    EXPECT_EQ(AnnounceAnswer("first.pdf", sections - 1, 1).Status, 1);
    const auto refused = AnnounceAnswer("second.pdf", sections - 1, 1);
    EXPECT_EQ(refused.Status, 4);
    EXPECT_EQ(refused.Message, "未完成的文件传输分块总量超出限制");
    EXPECT_FALSE(fs::exists(Temporary("second.pdf")));
    EXPECT_EQ(controller->Inner().Count(), 1u);

    // Pushes the sweep drops give their memory back.
    SweepAll();
    EXPECT_EQ(files->OpenPushes().SectionListBytes(), 0u);
    EXPECT_EQ(AnnounceAnswer("second.pdf", sections - 1, 1).Status, 1);
}

TEST_F(PushLimitsTest, AFileLargerThanTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
    // A pebibyte, in sections of a gibibyte: no disk here has room for it.
    const auto refused = AnnounceAnswer("huge.pdf", std::int64_t{1} << 50, 1 << 30);
    EXPECT_EQ(refused.Status, 4);
    EXPECT_EQ(refused.Message, "磁盘空间不足");
    EXPECT_EQ(refused.ResourceHandle, 0);
    EXPECT_FALSE(fs::exists(Temporary("huge.pdf")));
    EXPECT_EQ(files->OpenPushes().OpenPushes(), 0u);
}

// Counting needs a descriptor too: at the limit the count is unknown, and as good as full.
std::size_t OpenDescriptors() {
    std::error_code error;
    fs::directory_iterator entries("/proc/self/fd", error);
    if (error) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(std::distance(entries, fs::directory_iterator()));
}

// Run only in a child process (below), whose descriptor limit leaves room for a few files.
TEST_F(PushLimitsTest, DISABLED_AtItsDescriptorLimitTheClientReportsAndRecovers) {
    const auto baseline = OpenDescriptors();
    const rlimit limit{baseline + 3, baseline + 3};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<FileTransferRouterPackage> answers;
    for (int i = 0; i < 6; ++i) {
        answers.push_back(AnnounceAnswer("scan" + std::to_string(i) + ".pdf", 6, 4));
    }
    EXPECT_EQ(answers.front().Status, 1);
    EXPECT_EQ(answers.back().Status, 4);
    EXPECT_NE(answers.back().Message.value_or("").find("Too many open files"), std::string::npos)
        << answers.back().Message.value_or("");

    // Once the abandoned pushes are dropped and their files closed, pushes work again.
    SweepAll();
    ASSERT_TRUE(WaitUntil([baseline] { return OpenDescriptors() <= baseline; }));
    const auto handle = Open("after.pdf", 6, 4);
    SendSections(handle, "abcdef", 4);
    Send(Message::FinishedFileResourceInfoRequest, Finished(handle));
    EXPECT_EQ(Answer<WaitFinishedPackage>(Message::FinishedFileResourceInfoResponse).Status, 1);
    EXPECT_EQ(test::ReadText(PathOf("after.pdf")), "abcdef");
}

TEST(PushDescriptorLimitTest, AClientAtItsDescriptorLimitReportsAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe, which they cannot open at the limit; the
    // undefined-behaviour one then takes every object's type for broken.
    GTEST_SKIP() << "the sanitizers need descriptors of their own at the limit";
#endif
    // A lowered limit would hurt every other test of this process, so a fresh copy of the test
    // program runs the scenario alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char* arguments[] = {
            "pelmo_dmtp_tests", "--gtest_also_run_disabled_tests",
            "--gtest_filter=PushLimitsTest.DISABLED_AtItsDescriptorLimitTheClientReportsAndRecovers",
            nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace pelmo::dmtp
