#include "dmtp/link/ReconnectionTestFixture.h"

#include "dmtp/link/DmtpHeartbeatPlugin.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

using namespace std::chrono_literals;

// When the handshake comes after the set-up, and how long a ping takes to be answered.
struct IdleLinkStart {
    const char* name;
    std::chrono::milliseconds handshakeAfter;
    std::chrono::milliseconds roundTrip;
};

// An idle link watched as the application watches each printer link: the heartbeat (3 s) and
// the reconnection polling (3 s) whose check pings in every cycle. The peer answers each ping
// after a round trip of fake time, so that the polling's cycles are that much longer than a
// tick, as on a real link.
class IdleLinkPingsTest : public ReconnectionTestFixture {
protected:
    IdleLinkPingsTest() {
        harness_.actor->SetClock(clock_.UtcNow());
        harness_.hooks.TransportSendAsync = [this](DmtpActor&, std::span<const std::uint8_t> frame) {
            return Send(std::vector<std::uint8_t>(frame.begin(), frame.end()));
        };
        harness_.Install();
        harness_.GoOnline();
        client_->Actor = harness_.actor;
        client_->IsOnline = true;

        heartbeat_ = DmtpPluginManagerExtension::UseDmtpHeartbeat(*manager_);
        heartbeat_->Timing.UtcNow = clock_.UtcNow();
        heartbeat_->Timing.Sleep = clock_.SleepFunction();
        heartbeat_->Timing.Executor = harness_.io.get_executor();
        plugin_->UsePolling(3s);
        plugin_->SetActionForCheck([](std::shared_ptr<ReconnectionTestClient> client,
                                      std::int32_t) -> asio::awaitable<LinkCheckResult> {
            const bool answered = co_await client->GetDmtpActor()->PingAsync(5000ms);
            co_return LinkCheckResult{true, answered};
        });
    }

    asio::awaitable<void> Send(std::vector<std::uint8_t> bytes) {
        const auto flag = static_cast<std::uint16_t>(bytes.at(2) << 8 | bytes.at(3));
        if (flag == DmtpActor::PingRequest) {
            pingTimes_.push_back(clock_.Now());
            const auto request =
                nlohmann::json::parse(bytes.begin() + DmtpMessage::HeaderLength, bytes.end());
            const auto answer =
                R"({"Status":1,"Sign":)" + std::to_string(request.at("Sign").get<int>()) + "}";
            asio::co_spawn(harness_.io, Answer(answer), asio::detached);
        }
        co_await RecordFrame(harness_.transport, std::move(bytes));
    }

    asio::awaitable<void> Answer(std::string body) {
        co_await clock_.Sleep(roundTrip_);
        auto message = std::make_shared<DmtpMessage>(ActorHarness::MessageOf(DmtpActor::PingResponse, body));
        co_await ActorHarness::Dispatch(harness_.actor, message);
    }

    static asio::awaitable<void> RaiseLoaded(std::shared_ptr<PluginManager> manager,
                                             std::shared_ptr<ReconnectionTestClient> client) {
        ConfigEventArgs e;
        co_await manager->RaiseAsync<ILoadedConfigPlugin>(client, e);
    }
    static asio::awaitable<void> RaiseHandshaked(std::shared_ptr<PluginManager> manager,
                                                 std::shared_ptr<ReconnectionTestClient> client) {
        DmtpVerifyEventArgs e;
        co_await manager->RaiseAsync<IDmtpHandshakedPlugin>(client, e);
    }

    // Sets the client up, connects it `handshakeAfter` later, then lets `length` of fake time
    // pass, wake by wake.
    void Watch(std::chrono::milliseconds handshakeAfter, std::chrono::seconds length) {
        harness_.StartVoid(RaiseLoaded(manager_, client_));
        harness_.Settle();
        clock_.Advance(handshakeAfter);
        harness_.Settle();
        harness_.StartVoid(RaiseHandshaked(manager_, client_));
        harness_.Settle();
        const auto end = clock_.Now() + length;
        while (clock_.Now() < end && clock_.AdvanceToNextWake()) {
            harness_.Settle();
        }
        harness_.RethrowFirstError();
    }

    std::shared_ptr<DmtpHeartbeatPlugin> heartbeat_;
    std::chrono::milliseconds roundTrip_{1};
    std::vector<HeartbeatTestClock::TimePoint> pingTimes_;
};

class IdleLinkPingsByStart : public IdleLinkPingsTest, public ::testing::WithParamInterface<IdleLinkStart> {};

TEST_P(IdleLinkPingsByStart, CarryOnePingPerPollingCycle) {
    const auto& start = GetParam();
    roundTrip_ = start.roundTrip;
    Watch(start.handshakeAfter, 2400s);
    // The polling's check pings once in each cycle: a tick plus the ping's round trip.
    const auto cycles = static_cast<std::size_t>(2400s / (3s + start.roundTrip));
    EXPECT_GE(pingTimes_.size(), cycles - 1);
    EXPECT_LE(pingTimes_.size(), cycles + 1) << "the heartbeat pinged beside the check";
    for (std::size_t i = 1; i < pingTimes_.size(); ++i) {
        ASSERT_GE(pingTimes_[i] - pingTimes_[i - 1], 3s) << "two pings within one tick, ping " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, IdleLinkPingsByStart,
    ::testing::Values(IdleLinkStart{"Together", 0ms, 1ms}, IdleLinkStart{"HandshakeShortlyAfter", 4ms, 1ms},
                      IdleLinkStart{"SlowLink", 20ms, 15ms}, IdleLinkStart{"HalfATickApart", 1500ms, 2ms}),
    [](const ::testing::TestParamInfo<IdleLinkStart>& info) { return std::string(info.param.name); });

TEST_F(IdleLinkPingsTest, AQuietLinkWithoutPollingIsStillPingedEveryTick) {
    plugin_->UsePolling(3s);
    plugin_->SetActionForCheck([](std::shared_ptr<ReconnectionTestClient>, std::int32_t) {
        return LinkCheckResult{false, false};
    });
    Watch(0ms, 30s);
    ASSERT_GE(pingTimes_.size(), 9U);
    for (std::size_t i = 1; i < pingTimes_.size(); ++i) {
        EXPECT_LE(pingTimes_[i] - pingTimes_[i - 1], 3s + 2 * roundTrip_) << "ping " << i;
    }
}

} // namespace
} // namespace pelmo::dmtp::test
