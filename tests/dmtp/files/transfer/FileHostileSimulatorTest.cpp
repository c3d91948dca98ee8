// The client against a printer that loses its link inside a section, holds pushes it never
// sends, or stalls while the client exits: what stays on disk, in memory and open.
#include "dmtp/files/transfer/PrinterSimFolderFixture.h"

#include "SimFileSource.h"
#include "SimScript.h"
#include "SimTransfer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace pelmo::printersim::test {
namespace {

namespace fs = std::filesystem;

std::size_t OpenDescriptorCount() {
    std::error_code error;
    fs::directory_iterator entries("/proc/self/fd", error);
    return error ? 0 : static_cast<std::size_t>(std::distance(entries, fs::directory_iterator()));
}

// The descriptors this process holds on files inside `folder`.
std::size_t DescriptorsInto(const fs::path& folder) {
    const auto prefix = fs::weakly_canonical(folder).string() + "/";
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unreadable;
        const auto target = fs::read_symlink(entry->path(), unreadable).string();
        if (!unreadable && target.starts_with(prefix)) {
            ++count;
        }
    }
    return count;
}

std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

class FileHostileSimulatorTest : public PrinterSimFolderFixture {
protected:
    // The client with the file transfer, permitting every push into the folder.
    dmtp::TcpDmtpClient& Connect() {
        return ConnectWith([folder = folder_](dmtp::PluginManager& manager) {
            manager.Add<dmtp::IDmtpFileTransferringPlugin>(
                [folder](dmtp::FileTransferringEventArgs& e) -> asio::awaitable<void> {
                    e.IsPermitted = true;
                    e.SavePath =
                        (folder / (e.FileInfo && e.FileInfo->Name ? *e.FileInfo->Name : "unnamed")).string();
                    co_await e.InvokeNext();
                });
        });
    }

    static SimPush PushOf(std::string name, std::int64_t length, std::int32_t sectionSize) {
        SimPush push;
        push.source = SimFileSource::Pattern(length);
        push.path = name;
        push.name = std::move(name);
        push.sectionSize = sectionSize;
        push.timeout = 5s;
        return push;
    }

    std::vector<std::uint8_t> Read(const fs::path& path, std::size_t limit = SIZE_MAX) const {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        bytes.resize(std::min(bytes.size(), limit));
        return bytes;
    }
};

constexpr std::int32_t kSection = 524'288;

TEST_F(FileHostileSimulatorTest, ALinkLostInsideASectionLeavesOnlyAcknowledgedSectionsAndResumesWhole) {
    auto& client = Connect();
    const std::int64_t length = 3 * std::int64_t{kSection} + 5;
    auto push = PushOf("cut.bin", length, kSection);
    push.dropAfterSections = 1;
    // Well past the client's early-write step, so part of the section is written before the cut.
    push.cutInsideSection = 400'000;
    const auto dropped = simulator_->Push(push);
    ASSERT_EQ(dropped.stage, "dropped");
    ASSERT_EQ(dropped.sectionsAcknowledged, 1);
    ASSERT_TRUE(events_->WaitForCount("closed", 1));

    // The lost frame is let go when the connection is replaced; the printer resumes after that.
    Await(client.ConnectAsync(5000ms));
    const auto temporary = folder_ / "cut.bin.dmtpfile";
    EXPECT_TRUE(WaitUntil([&] {
        std::error_code error;
        return fs::file_size(temporary, error) == static_cast<std::uintmax_t>(kSection);
    })) << fs::file_size(temporary);
    EXPECT_EQ(Read(temporary), SimFileSource::Pattern(kSection).Read(0, kSection));

    push.dropAfterSections.reset();
    push.cutInsideSection.reset();
    push.continuationIndex = 1;
    const auto resumed = simulator_->Push(push);
    ASSERT_TRUE(resumed.ok) << resumed.stage << " " << static_cast<int>(resumed.status);
    EXPECT_EQ(Read(folder_ / "cut.bin"), SimFileSource::Pattern(length).Read(0, length));
}

TEST_F(FileHostileSimulatorTest, AnnouncementsLeftOpenStayWithinTheConnectionsLimits) {
    // Two announcements whose section lists take 40 MiB each, then forty small ones, all left
    // open: the second list and everything past sixteen pushes are refused.
    const auto sections = (std::int64_t{40} << 20) / 32;
    simulator_->SetAfterHandshake(
        SimScript::Parse("announce big.bin sections=1 count=2 length=" + std::to_string(sections - 1) +
                         "; announce many.bin length=100 count=40"));
    const auto idleMemory = ResidentBytes();
    const auto idleDescriptors = OpenDescriptorCount();
    Connect();
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& record) { return record.transfers.size() == 42; }));
    const auto transfers = simulator_->Record().transfers;
    int open = 0;
    for (const auto& outcome : transfers) {
        if (outcome.ok) {
            ++open;
        } else {
            EXPECT_EQ(outcome.status, 4);
        }
    }
    EXPECT_EQ(open, 16);
    EXPECT_EQ(transfers[1].message, "未完成的文件传输分块总量超出限制");
    EXPECT_EQ(transfers.back().message, "未完成的文件传输过多");
    const auto memory = ResidentBytes() - idleMemory;
    const auto descriptors =
        static_cast<std::int64_t>(OpenDescriptorCount()) - static_cast<std::int64_t>(idleDescriptors);
    std::cout << "hostile announcements: " << memory / 1024 << " KiB resident and " << descriptors
              << " descriptors over idle\n";
    EXPECT_LT(memory, std::int64_t{64} << 20);
    // One file for each push left open, whatever the printer announced.
    EXPECT_EQ(DescriptorsInto(folder_), 16U);
    // Beside them: the sockets of both ends, and what a first link makes once for the whole
    // process (the reactor, its wake-up and timers), which this test alone may be the first to make.
    EXPECT_LE(descriptors, 16 + 8);
}

TEST_F(FileHostileSimulatorTest, APushTakenOverGoesOnWithItsOldHandleInVain) {
    simulator_->SetAfterHandshake(SimScript::Parse("takeover taken.bin length=1000 sections=100"));
    Connect();
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& record) { return record.transfers.size() == 3; }));
    const auto transfers = simulator_->Record().transfers;
    EXPECT_EQ(transfers[0].stage, "left open");
    EXPECT_TRUE(transfers[1].ok) << transfers[1].stage;
    EXPECT_EQ(transfers[2].stage, "section 1");
    EXPECT_EQ(transfers[2].status, 24);
    EXPECT_EQ(Read(folder_ / "taken.bin"), SimFileSource::Pattern(1000).Read(0, 1000));

    EXPECT_THROW(SimScript::Parse("takeover a.bin count=2"), std::invalid_argument);
    EXPECT_THROW(SimScript::Parse("announce"), std::invalid_argument);
    EXPECT_THROW(SimScript::Parse("announce a.bin sections=0"), std::invalid_argument);
}

// Run only in a child process (below): the process ends while a section is being written.
TEST_F(FileHostileSimulatorTest, DISABLED_ExitWhileASectionIsWrittenEarly) {
    Connect();
    auto push = PushOf("stalled.bin", 2 * std::int64_t{kSection}, kSection);
    push.dropAfterSections = 0;
    push.cutInsideSection = 300'000;
    push.holdAfterCut = true;
    simulator_->Push(push);
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code error;
        return fs::file_size(folder_ / "stalled.bin.dmtpfile", error) > 0;
    }));
    std::exit(0);
}

TEST(FileEarlyWriteExitTest, TheClientExitsCleanlyWhileASectionIsWrittenEarly) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char* arguments[] = {
            "pelmo_dmtp_tests", "--gtest_also_run_disabled_tests",
            "--gtest_filter=FileHostileSimulatorTest.DISABLED_ExitWhileASectionIsWrittenEarly", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30s);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the client did not exit";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace pelmo::printersim::test
