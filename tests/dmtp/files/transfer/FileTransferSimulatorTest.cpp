// The client's file-transfer feature against the printer simulator, which writes its
// file-transfer records with its own code: what the feature takes, what it leaves to the
// plugins after it, and that it answers nothing it cannot or need not answer.
#include "dmtp/tcp/PrinterSimClientFixture.h"

#include "SimFileRecords.h"
#include "SimFileTransferFlags.h"
#include "SimScript.h"

#include "dmtp/files/transfer/DmtpFileTransferActorExtension.h"
#include "dmtp/files/transfer/DmtpFileTransferFeature.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <thread>

namespace pelmo::printersim::test {
namespace {

class FileTransferSimulatorTest : public PrinterSimClientFixture {
protected:
    FileTransferSimulatorTest() { logger_->set_pattern("%v"); }

    // The feature comes first, as the application registers it, so the fixture's recording
    // plugins see only what it passes on.
    dmtp::TcpDmtpClient& ConnectWithFeature() {
        auto config = MakeConfig();
        auto recording = config->ConfigurePlugins;
        config->ConfigurePlugins = [recording](dmtp::PluginManager& manager) {
            manager.Emplace<dmtp::DmtpFileTransferFeature>();
            recording(manager);
        };
        config->ConfigureContainer = [logger = logger_](dmtp::DmtpServices& services) {
            services.Logger = logger;
        };
        client_ = dmtp::TcpDmtpClient::Create();
        Await(client_->SetupAsync(config));
        Await(client_->ConnectAsync(5000ms));
        return *client_;
    }

    int DispatchErrors(std::uint16_t flag) const {
        const auto prefix = "在protocol=" + std::to_string(flag) + "中发生错误。信息:";
        const auto lines = sink_->last_formatted();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(prefix) && line.size() > prefix.size();
        }));
    }

    // What the client sent in the file-transfer block and the flags reserved after it.
    std::vector<SimFrame> FileTransferFramesFromTheClient() const {
        std::vector<SimFrame> found;
        for (const auto& seen : simulator_->Record().frames) {
            if (seen.frame.flag >= 30 && seen.frame.flag < 50) {
                found.push_back(seen.frame);
            }
        }
        return found;
    }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    std::shared_ptr<spdlog::logger> logger_ = std::make_shared<spdlog::logger>("file-transfer-sim", sink_);
};

TEST_F(FileTransferSimulatorTest, ATruncatedRequestIsConsumedAndLoggedAfterEveryHandshake) {
    simulator_->SetAfterHandshake(SimScript::Parse("hostile truncated-push-info"));
    auto& client = ConnectWithFeature();
    ASSERT_TRUE(WaitUntil([&] { return DispatchErrors(34) == 1; }));
    const auto actor = dmtp::GetDmtpFileTransferActor(*client.GetDmtpActor());
    ASSERT_NE(actor, nullptr);

    ASSERT_TRUE(simulator_->Drop());
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    Await(client.ConnectAsync(5000ms));
    ASSERT_TRUE(WaitUntil([&] { return DispatchErrors(34) == 2; }));
    EXPECT_EQ(dmtp::GetDmtpFileTransferActor(*client.GetDmtpActor()), actor);

    // Read up to the cut with the widths the printer wrote: it is the section size that fails.
    const auto lines = sink_->last_formatted();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find(
                                           "在protocol=34中发生错误。信息:The value of parameter 'size' is' "
                                           "2 ', which is less than' 4 '.") == 0;
                            }),
              2);
    // The client answers the ping after everything it did with the frames before it.
    ASSERT_TRUE(simulator_->PingClient(5s));
    EXPECT_TRUE(FileTransferFramesFromTheClient().empty());
    EXPECT_EQ(events_->Count("received"), 0);
    EXPECT_EQ(simulator_->Record().handshakes.size(), 2u);
}

TEST_F(FileTransferSimulatorTest, ResponsesWhoseSignHasNoWaiterAreDroppedQuietly) {
    ConnectWithFeature();
    SimRemoteFileInfo file;
    file.name = "scan.pdf";
    file.fullName = "/printer/scan.pdf";
    file.length = 3;
    file.lastWriteTime = SimRemoteFileInfo::UtcWord(std::chrono::sys_days{std::chrono::year{2024} / 1 / 2});

    SimFileTransferRouterPackage info;
    info.router = {.sourceId = "printer-sim",
                   .targetId = "printer-sim-client",
                   .message = "",
                   .sign = 4242,
                   .status = 1};
    info.resourceHandle = 17;
    info.fileSectionSize = 2;
    info.fileInfo = file;
    info.metadata = dmtp::Metadata{{"UserId", "7"}};
    SimWaitFileSection section;
    section.router.sign = 4242;
    section.router.status = 1;
    section.fileSection =
        SimFileSection{.status = 4, .resourceHandle = 17, .offset = 2, .length = 1, .index = 1};
    section.value = std::vector<std::uint8_t>{0x41};
    SimWaitFinishedPackage finished;
    finished.router.sign = 4242;
    finished.resourceHandle = 17;
    finished.metadata = dmtp::Metadata{};
    finished.code = 1;
    SimWaitSmallFilePackage small;
    small.router.sign = 4242;
    small.path = "/tmp/scan.pdf";
    small.fileInfo = file;
    small.data = std::vector<std::uint8_t>{1, 2, 3};

    ASSERT_TRUE(simulator_->SendFileRecord(SimFileMessage::PullFileResourceInfoResponse, info));
    ASSERT_TRUE(simulator_->SendFileRecord(SimFileMessage::PushFileResourceInfoResponse, info));
    ASSERT_TRUE(simulator_->SendFileRecord(SimFileMessage::PullFileSectionResponse, section));
    ASSERT_TRUE(simulator_->SendFileRecord(SimFileMessage::PushFileSectionResponse, section));
    ASSERT_TRUE(simulator_->SendFileRecord(SimFileMessage::FinishedFileResourceInfoResponse, finished));
    ASSERT_TRUE(simulator_->SendFileRecord(SimFileMessage::PullSmallFileResponse, small));
    ASSERT_TRUE(simulator_->SendFileRecord(SimFileMessage::PushSmallFileResponse, small));

    ASSERT_TRUE(simulator_->PingClient(5s));
    EXPECT_TRUE(FileTransferFramesFromTheClient().empty());
    EXPECT_EQ(events_->Count("received"), 0);
    // Every one of them was read: a record the client could not read would be logged.
    for (const auto& line : sink_->last_formatted()) {
        EXPECT_EQ(line.find("protocol="), std::string::npos) << line;
    }
}

TEST_F(FileTransferSimulatorTest, TheFourteenFlagsAreConsumedAndTheReservedOnesReachTheReceivedPlugins) {
    ConnectWithFeature();
    for (std::uint16_t flag = 29; flag <= 50; ++flag) {
        ASSERT_TRUE(simulator_->SendFrame(flag, "f" + std::to_string(flag)));
    }
    ASSERT_TRUE(events_->WaitForCount("received", 8));
    ASSERT_TRUE(simulator_->PingClient(5s));

    std::vector<std::uint16_t> passedOn;
    for (const auto& event : events_->All()) {
        if (event.kind == "received") {
            passedOn.push_back(event.flag);
            EXPECT_EQ(event.message, "f" + std::to_string(event.flag));
        }
    }
    EXPECT_EQ(passedOn, (std::vector<std::uint16_t>{29, 44, 45, 46, 47, 48, 49, 50}));
    // Three bytes are no record of any of the fourteen: each is logged, none is answered.
    for (std::uint16_t flag = 30; flag <= 43; ++flag) {
        EXPECT_EQ(DispatchErrors(flag), 1) << flag;
    }
    EXPECT_TRUE(FileTransferFramesFromTheClient().empty());
}

} // namespace
} // namespace pelmo::printersim::test
