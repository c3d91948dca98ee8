/*
 * Checks when the heartbeat pings a link, how failed pings add up to a close, and what ends its
 * loop. A handshaked event starts a loop, and each Run moves the fake time on by one tick and then
 * settles the io_context, so one step is one cycle. Advancing the clock only wakes the loop; its
 * work happens in Settle, so results may be read only after that. Tests read the ping counter, the
 * actor's online state and the clock's sleepers, where one sleeper is one waiting loop.
 */
#include "dmtp/actor/DmtpActorTestHarness.h"
#include "dmtp/link/HeartbeatTestClock.h"

#include "dmtp/link/DmtpHeartbeatPlugin.h"
#include "dmtp/link/DmtpPluginManagerExtension.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginManager.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

using namespace std::chrono_literals;

// Minimal sender for the handshaked event. It shares ownership of the actor and returns the same
// one on every call.
class Connection : public IDmtpActorObject {
public:
    explicit Connection(std::shared_ptr<DmtpActor> actor) : actor_(std::move(actor)) {}
    std::shared_ptr<DmtpActor> GetDmtpActor() const override { return actor_; }

private:
    std::shared_ptr<DmtpActor> actor_;
};

// What happens during one tick: the peer answers the ping, sending the ping throws, or other data
// arrives just before the tick ends.
enum class Step { Answer, Fail, Traffic };

// A connected actor whose peer answers or fails each ping as the test says, with the
// heartbeat registered through UseDmtpHeartbeat and running on the harness's io_context
// under a hand-driven clock.
class HeartbeatPluginTest : public ::testing::Test {
protected:
    HeartbeatPluginTest() {
        // The actor and the plugin must read the same fake clock, or the time since the last
        // traffic could not be compared with the tick.
        harness_.actor->SetClock(clock_.UtcNow());
        harness_.hooks.TransportSendAsync = [this](DmtpActor&, std::span<const std::uint8_t> frame) {
            return Send(std::vector<std::uint8_t>(frame.begin(), frame.end()));
        };
        harness_.hooks.Closed = [this](DmtpActor&, std::optional<std::string>) {
            ++closedHooks_;
            return Nothing();
        };
        harness_.Install();
        harness_.GoOnline();
        plugin_ = DmtpPluginManagerExtension::UseDmtpHeartbeat(*manager_);
        // Replaced before any handshake is raised, so no loop ever waits on real time.
        plugin_->Timing.UtcNow = clock_.UtcNow();
        plugin_->Timing.Sleep = clock_.SleepFunction();
        plugin_->Timing.Executor = harness_.io.get_executor();
    }

    ~HeartbeatPluginTest() override { manager_->Dispose(); }

    // Takes the bytes by value so that they live in the coroutine's frame; the hook's span need
    // not outlive a suspension.
    asio::awaitable<void> Send(std::vector<std::uint8_t> bytes) {
        // The flag is big-endian in bytes 2 and 3: 0x01 and 0x02 give 0x0102, which is 258.
        const auto flag = static_cast<std::uint16_t>(bytes.at(2) << 8 | bytes.at(3));
        if (flag == DmtpActor::PingRequest) {
            // Counted before the possible throw, so failed pings are included, although they never
            // reach the recorded frames.
            ++pings_;
            if (!answerPings_) {
                throw std::runtime_error("link down");
            }
            const auto request =
                nlohmann::json::parse(bytes.begin() + DmtpMessage::HeaderLength, bytes.end());
            // Repeats the request's Sign, so that the answer can be matched with the ping that
            // waits for it.
            const auto answer =
                R"({"Status":1,"Sign":)" + std::to_string(request.at("Sign").get<int>()) + "}";
            auto message =
                std::make_shared<DmtpMessage>(ActorHarness::MessageOf(DmtpActor::PingResponse, answer));
            // Spawned separately, so that the send does not have to wait until its own answer has
            // been dispatched.
            asio::co_spawn(harness_.io, ActorHarness::Dispatch(harness_.actor, message), asio::detached);
        }
        co_await RecordFrame(harness_.transport, std::move(bytes));
    }

    // Raises the handshaked event as the connection does after a handshake.
    void Handshaked() {
        harness_.StartVoid(RaiseHandshaked(manager_, connection_));
        harness_.Settle();
        harness_.RethrowFirstError();
    }
    // The shared pointers are passed by value and the arguments object is a local of the
    // coroutine, so all of them outlive the suspended raise.
    static asio::awaitable<void> RaiseHandshaked(std::shared_ptr<PluginManager> manager,
                                                 std::shared_ptr<Connection> connection) {
        DmtpVerifyEventArgs e;
        co_await manager->RaiseAsync<IDmtpHandshakedPlugin>(connection, e);
    }

    void Run(Step step) {
        const auto tick = plugin_->Tick.load();
        if (step == Step::Traffic) {
            // With a tick of 3 s, the traffic arrives at 2999 ms and the loop wakes at 3000 ms, on
            // a link that has been quiet for only 1 ms.
            clock_.Advance(tick - 1ms);
            harness_.Feed(DmtpActor::FirstFeatureFlag, "traffic");
            clock_.Advance(1ms);
        } else {
            answerPings_ = step == Step::Answer;
            clock_.Advance(tick);
        }
        harness_.Settle();
    }

    int FramesWithFlag(std::uint16_t flag) const {
        return static_cast<int>(std::count_if(harness_.transport->Frames.begin(),
                                              harness_.transport->Frames.end(),
                                              [flag](const SentFrame& frame) { return frame.Flag == flag; }));
    }

    ActorHarness harness_;
    // Keeps a reference to the harness's io_context, so it must be declared after the harness.
    HeartbeatTestClock clock_{harness_.io};
    std::shared_ptr<PluginManager> manager_ = std::make_shared<PluginManager>();
    std::shared_ptr<Connection> connection_ = std::make_shared<Connection>(harness_.actor);
    std::shared_ptr<DmtpHeartbeatPlugin> plugin_;
    bool answerPings_ = true;
    int pings_ = 0;
    int closedHooks_ = 0;
};

TEST_F(HeartbeatPluginTest, DefaultsAreThreeSecondsAndThreeFailures) {
    EXPECT_EQ(plugin_->Tick.load(), 3s);
    // Three failures are tolerated; it is the fourth in a row that closes.
    EXPECT_EQ(plugin_->MaxFailCount.load(), 3);
    EXPECT_EQ(DmtpHeartbeatPlugin::CloseReason, "自动心跳失败次数达到最大，已断开连接。");
}

TEST_F(HeartbeatPluginTest, PingsOnlyALinkQuietForAWholeTickAndReadsTheTickEachCycle) {
    Handshaked();
    clock_.Advance(3s - 1ms);
    harness_.Settle();
    EXPECT_EQ(pings_, 0) << "no ping before one tick has passed since the handshake";
    clock_.Advance(1ms);
    harness_.Settle();
    EXPECT_EQ(pings_, 1);

    Run(Step::Traffic);
    EXPECT_EQ(pings_, 1) << "traffic within the tick skips the ping";

    // The loop is already asleep for the old 3 s. Run advances 10 s, which ends that wait, and
    // only the following wait asks for the new length.
    plugin_->Tick = 10s;
    Run(Step::Answer);
    EXPECT_EQ(pings_, 2);
    EXPECT_EQ(clock_.Waits.back(), 10s) << "the next cycle waits the new tick";
    EXPECT_TRUE(harness_.actor->Online());
}

struct FailureCase {
    const char* name;
    std::int32_t maxFailCount;
    std::vector<Step> steps;
    // Zero-based index of the step after which the actor must be offline.
    int closingStep; // -1: the actor stays online
};

TEST_F(HeartbeatPluginTest, CountsFailedPingsInARowAndClosesLocallyPastTheLimit) {
    // The link closes once the count exceeds the limit. In the second case the answer at step 3
    // resets the count, and steps 4 to 7 raise it to 4, above 3. In the third it runs 1, 2, 2, 2,
    // 3, 4, so step 5 closes.
    const std::vector<FailureCase> cases = {
        {"an answer resets the count",
         3,
         {Step::Fail, Step::Fail, Step::Fail, Step::Answer, Step::Fail, Step::Fail, Step::Fail},
         -1},
        {"the fourth failure in a row closes",
         3,
         {Step::Fail, Step::Fail, Step::Fail, Step::Answer, Step::Fail, Step::Fail, Step::Fail, Step::Fail},
         7},
        {"quiet cycles with traffic do not reset the count",
         3,
         {Step::Fail, Step::Fail, Step::Traffic, Step::Traffic, Step::Fail, Step::Fail},
         5},
        {"a limit of 0 closes at the first failure", 0, {Step::Fail}, 0},
        {"answered pings never close",
         3,
         {Step::Answer, Step::Answer, Step::Answer, Step::Answer, Step::Answer},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that closed the link leaves the actor offline for the next one.
        if (!harness_.actor->Online()) {
            harness_.GoOnline();
        }
        plugin_->MaxFailCount = c.maxFailCount;
        // The first case ends with three failures standing and the second starts with three more
        // without closing, so each handshake must begin a fresh count.
        Handshaked();
        const int framesBefore = FramesWithFlag(DmtpActor::Close);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            Run(c.steps[i]);
            EXPECT_EQ(harness_.actor->Online(), c.closingStep < 0 || static_cast<int>(i) < c.closingStep)
                << "after step " << i;
        }
        if (c.closingStep >= 0) {
            EXPECT_EQ(FramesWithFlag(DmtpActor::Close), framesBefore)
                << "the close sends nothing to the peer";
            EXPECT_EQ(closedHooks_, 0) << "the close is local: no closed event";
            // Gives the loop one more tick with a peer ready to answer; an unchanged counter shows
            // that it ends without pinging a closed link.
            const int pings = pings_;
            Run(Step::Answer);
            EXPECT_EQ(pings_, pings);
            EXPECT_EQ(clock_.Sleepers(), 0U) << "the loop ends at the next cycle";
        }
    }
}

TEST_F(HeartbeatPluginTest, ANewHandshakeWithinATickLeavesOneLoop) {
    Handshaked();
    // The clock stands still during the close and the new handshake, so the first loop is still in
    // its wait and two sleepers remain. The next tick wakes both, but only the newer one pings and
    // sleeps again.
    harness_.Start(harness_.actor->CloseAsync("flap"));
    harness_.Settle();
    harness_.GoOnline();
    Handshaked();
    EXPECT_EQ(clock_.Sleepers(), 2U);

    Run(Step::Answer);
    EXPECT_EQ(pings_, 1) << "the loop of the earlier handshake ends instead of pinging";
    EXPECT_EQ(clock_.Sleepers(), 1U);
}

TEST_F(HeartbeatPluginTest, DisposalLetsTheCurrentCycleFinishThenEndsTheLoop) {
    Handshaked();
    // The loop is in its first wait here, and it still pings once before it ends. The fixture's
    // destructor calls Dispose again, so a second call has to be harmless.
    manager_->Dispose();
    Run(Step::Answer);
    EXPECT_EQ(pings_, 1);
    EXPECT_EQ(clock_.Sleepers(), 0U);
}

TEST_F(HeartbeatPluginTest, AnErrorInACycleEndsOnlyThatLoop) {
    // The unreachable co_return makes the lambda a coroutine, so the error surfaces when the wait
    // is awaited, not when the function is called.
    plugin_->Timing.Sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> {
        throw std::runtime_error("timer broken");
        co_return;
    };
    // Handshaked ends by rethrowing the harness's first error, so a timer failure that escaped the
    // loop into the raise would fail the test here.
    Handshaked();
    EXPECT_EQ(pings_, 0);
    EXPECT_TRUE(harness_.actor->Online());
}

} // namespace
} // namespace pelmo::dmtp::test
