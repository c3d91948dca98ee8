/*
 * Runs the real client against the simulator over real sockets and real time, to see heartbeat,
 * polling and the after-close loop work together. Connect builds a client with the chosen plugins,
 * shortens their intervals and wraps the connect action so that attempts are counted. The tests
 * then silence the printer, refuse its connections or drop them, and wait on the simulator's
 * record and the client's events. Because threads other than the test's do the work, most steps
 * wait for a condition before the next one begins.
 */
#include "dmtp/tcp/PrinterSimClientFixture.h"

#include "dmtp/link/DmtpPluginManagerExtension.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pelmo::printersim::test {
namespace {

using dmtp::TcpDmtpClient;

// Listing /proc/self/fd opens a descriptor of its own, which is counted as well; it cancels out
// when two counts are compared.
std::size_t EntriesIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Resident memory in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    status >> pages >> resident;
    // The second field of statm is the resident size in pages; the factor is right for pages of 4
    // KiB.
    return resident * 4;
}

// The real client with heartbeat and reconnection against the simulator, every interval
// scaled down about fifty times from the product's 3 s and 1 s so that the rules play out in
// milliseconds.
class ReconnectionSimulatorTest : public PrinterSimClientFixture {
protected:
    void Connect(bool heartbeat, bool polling) {
        auto config = MakeConfig();
        config->ConfigurePlugins = [this, heartbeat, polling,
                                    recordEvents = config->ConfigurePlugins](dmtp::PluginManager& manager) {
            recordEvents(manager);
            if (heartbeat) {
                auto plugin = dmtp::DmtpPluginManagerExtension::UseDmtpHeartbeat(manager);
                plugin->Tick = 40ms;
                plugin->MaxFailCount = 1;
                plugin->Timing.PingTimeout = 40ms;
            }
            reconnection_ = dmtp::DmtpPluginManagerExtension::UseDmtpReconnection<TcpDmtpClient>(manager);
            reconnection_->Timing->ConnectTimeout = 150ms;
            reconnection_->Timing->PingTimeout = 40ms;
            // One fiftieth of the 1 s first pause and, below, of the 30 s limit.
            reconnection_->Timing->FirstRetryPause = 20ms;
            reconnection_->Timing->RetryPauseLimit = 600ms;
            if (polling) {
                reconnection_->UsePolling(40ms);
            }
            // Taken before the wrapper replaces it, so the wrapper passes each attempt on to the
            // default action.
            const auto connect = reconnection_->ActionForConnect();
            // The polling loop may finish a cycle after the test has ended: count through a
            // shared counter, not through the fixture.
            reconnection_->ActionForConnect(
                [attempts = attempts_, connect](std::shared_ptr<TcpDmtpClient> client) {
                    ++*attempts;
                    return connect(std::move(client));
                });
        };
        client_ = TcpDmtpClient::Create();
        Await(client_->SetupAsync(config));
        Await(client_->ConnectAsync(5000ms));
    }

    int AcceptedHandshakes() const {
        const auto record = simulator_->Record();
        return static_cast<int>(std::count_if(record.handshakes.begin(), record.handshakes.end(),
                                              [](const SeenHandshake& h) { return h.accepted; }));
    }
    int HandshakeRequestsOn(int connection) const {
        const auto record = simulator_->Record();
        return static_cast<int>(
            std::count_if(record.frames.begin(), record.frames.end(), [&](const SeenFrame& f) {
                return f.connection == connection && f.frame.flag == dmtp::DmtpActor::HandshakeRequest;
            }));
    }

    std::shared_ptr<dmtp::DmtpReconnectionPlugin<TcpDmtpClient>> reconnection_;
    // Counts attempts made by the plugin. The first connect in Connect goes straight to the client
    // and is not included.
    std::shared_ptr<std::atomic<int>> attempts_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(ReconnectionSimulatorTest, ASilentPrinterIsDetectedAndTheLinkComesBackOnAFreshConnection) {
    // Both are needed: the heartbeat takes the client offline while its socket stays open, and
    // polling notices that without a closed event.
    Connect(true, true);
    ConfigureSimulator(*simulator_, [](PrinterSimBehaviour& b) { b.silent = true; });

    ASSERT_TRUE(WaitUntil([&] { return !client_->Online(); })) << "the heartbeat closes the actor";
    // The first of the two requests is the one from the original connect.
    ASSERT_TRUE(WaitUntil([&] { return HandshakeRequestsOn(0) >= 2; }))
        << "the first reconnect handshakes again over the kept socket";
    ASSERT_TRUE(events_->WaitForCount("closed", 1)) << "its time-out drops the socket";
    EXPECT_FALSE(events_->All().front().manual);
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.connections >= 2; }))
        << "a fresh TCP connection is opened";

    ConfigureSimulator(*simulator_, [](PrinterSimBehaviour& b) { b.silent = false; });
    ASSERT_TRUE(WaitUntil([&] { return client_->Online(); }));
    EXPECT_GE(AcceptedHandshakes(), 2);
    EXPECT_TRUE(Ping());
}

TEST_F(ReconnectionSimulatorTest, ARefusingPrinterCostsAHandfulOfAttemptsAndIsReconnectedWhenItReturns) {
    Connect(false, false);
    // Listening stops before the drop, since the loop tries again straight after a close and could
    // otherwise succeed at once.
    ASSERT_TRUE(simulator_->StopListening());
    ASSERT_TRUE(simulator_->Drop());
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    // 10 s of refusal at the product's pauses, scaled down like the pauses.
    std::this_thread::sleep_for(200ms);
    // With pauses of 20, 40, 80 and 160 ms, quick refusals put attempts near 0, 20, 60 and 140 ms
    // and the next near 300, so about four are expected. The bounds leave room for a slow machine.
    const int attemptsWhileRefused = attempts_->load();
    EXPECT_GE(attemptsWhileRefused, 1);
    EXPECT_LE(attemptsWhileRefused, 6);
    EXPECT_FALSE(client_->Online());

    ASSERT_TRUE(simulator_->ResumeListening());
    ASSERT_TRUE(WaitUntil([&] { return client_->Online(); }));
    EXPECT_TRUE(Ping());
}

TEST_F(ReconnectionSimulatorTest, TwoHundredDropsAndReconnectsLeaveThreadsSocketsAndMemoryFlat) {
    Connect(true, false);
    std::size_t threads = 0;
    std::size_t descriptors = 0;
    long memory = 0;
    constexpr int kWarmUp = 20;
    constexpr int kCycles = 200;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // The baseline is taken after 20 cycles, so what is set up once in the early cycles does
        // not count as growth.
        if (cycle == kWarmUp) {
            threads = EntriesIn("/proc/self/task");
            descriptors = EntriesIn("/proc/self/fd");
            memory = ResidentKiB();
        }
        // Read before the drop: the client may still look online just afterwards, so a newly
        // accepted handshake is what proves a new link.
        const int accepted = AcceptedHandshakes();
        ASSERT_TRUE(simulator_->Drop());
        ASSERT_TRUE(WaitUntil([&] { return AcceptedHandshakes() > accepted && client_->Online(); }))
            << "cycle " << cycle;
    }
    EXPECT_EQ(EntriesIn("/proc/self/task"), threads);
    // A dropped socket may still be closing on the simulator's side when the count is taken.
    EXPECT_LE(EntriesIn("/proc/self/fd"), descriptors + 2);
    // AddressSanitizer holds freed memory in quarantine, so resident memory grows there whatever
    // the code does; its leak check covers that build instead.
    if (!kUnderAddressSanitizer) {
        // 8 MiB over the remaining 180 cycles allows about 45 KiB for each.
        EXPECT_LT(ResidentKiB() - memory, 8 * 1024);
    }
    // One closed event per drop, so a missed or doubled event also fails the test.
    EXPECT_EQ(events_->Count("closed"), kCycles);
}

} // namespace
} // namespace pelmo::printersim::test
