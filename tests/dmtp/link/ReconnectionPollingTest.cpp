/*
 * Runs the polling loop that starts when the loaded-config event is raised, with the check and the
 * connect action replaced by ones that read members the tests change between cycles. SetUpClient
 * starts the loop and normally leaves it in its first sleep. Each Cycle then advances the clock by
 * one interval, which lets one check run and, on a conclusive dead verdict, one connect.
 * UsePolling has to come before SetUpClient, since without it the loop ends at once. A separate
 * test covers the interval text and its language.
 */
#include "dmtp/link/ReconnectionTestFixture.h"

#include "dmtp/link/ReconnectionLog.h"

#include <stdexcept>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> RaiseLoaded(std::shared_ptr<PluginManager> manager,
                                  std::shared_ptr<ReconnectionTestClient> client) {
    ConfigEventArgs e;
    co_await manager->RaiseAsync<ILoadedConfigPlugin>(client, e);
}

class ReconnectionPollingTest : public ReconnectionTestFixture {
protected:
    ReconnectionPollingTest() {
        plugin_->SetActionForCheck([this](std::shared_ptr<ReconnectionTestClient>, std::int32_t count) {
            // Recorded before the possible throw, so failed checks are counted too.
            counts_.push_back(count);
            if (checkFails_) {
                throw std::runtime_error("check failed");
            }
            return verdict_;
        });
        plugin_->SetConnectAction([this](std::shared_ptr<ReconnectionTestClient>) {
            ++connects_;
            return connectAnswer_;
        });
    }

    void SetUpClient() {
        harness_.StartVoid(RaiseLoaded(manager_, client_));
        harness_.Settle();
        harness_.RethrowFirstError();
    }
    // Moves exactly one interval, so a sleeping loop wakes once and has gone back to sleep or
    // ended when this returns.
    void Cycle() {
        clock_.Advance(plugin_->Tick());
        harness_.Settle();
    }

    LinkCheckResult verdict_;
    bool checkFails_ = false;
    bool connectAnswer_ = true;
    std::vector<std::int32_t> counts_;
    int connects_ = 0;
};

TEST_F(ReconnectionPollingTest, WithoutPollingTheLoopEndsAtOnceAndLogsNothing) {
    SetUpClient();
    EXPECT_EQ(clock_.Sleepers(), 0U);
    EXPECT_TRUE(client_->LogLines().empty());
    // Tick has a value even without polling, so it does not tell whether polling is on.
    EXPECT_EQ(plugin_->Tick(), 1s);
}

TEST_F(ReconnectionPollingTest, ChecksOnceEveryIntervalAfterLoggingIt) {
    plugin_->UsePolling(3s);
    SetUpClient();
    EXPECT_EQ(
        LogLinesContaining(
            "debug DmtpReconnectionPlugin: Start polling based reconnection, with an interval of 00:00:03."),
        1);
    // One millisecond short of the interval nothing has been checked; the check falls due at
    // exactly 3 s.
    clock_.Advance(3s - 1ms);
    harness_.Settle();
    EXPECT_TRUE(counts_.empty());
    clock_.Advance(1ms);
    harness_.Settle();
    EXPECT_EQ(counts_.size(), 1U);
}

TEST_F(ReconnectionPollingTest, ActsOnEachVerdict) {
    struct Row {
        LinkCheckResult verdict;
        bool connectAnswer;
        int connects;
    };
    // Verdicts read {conclusive, alive}. Only {true, false} leads to a connect, and a connect that
    // answers false is not repeated within the same cycle.
    const std::vector<Row> rows = {
        {{false, false}, true, 0}, {{false, true}, true, 0}, {{true, true}, true, 0},
        {{true, false}, false, 1}, {{true, false}, true, 1},
    };
    plugin_->UsePolling(3s);
    SetUpClient();
    for (const auto& row : rows) {
        verdict_ = row.verdict;
        connectAnswer_ = row.connectAnswer;
        const int before = connects_;
        Cycle();
        EXPECT_EQ(connects_ - before, row.connects)
            << "conclusive " << row.verdict.Conclusive << ", alive " << row.verdict.Alive;
    }
    // The row before the last ends in a failed connect, yet the last check is still handed 0.
    EXPECT_EQ(counts_, std::vector<std::int32_t>(rows.size(), 0))
        << "the count handed to the check never rises";
}

TEST_F(ReconnectionPollingTest, AThrowingCheckIsLoggedAndTheNextCycleRuns) {
    plugin_->UsePolling(3s);
    SetUpClient();
    checkFails_ = true;
    Cycle();
    EXPECT_EQ(LogLinesContaining("error DmtpReconnectionPlugin: check failed"), 1);
    checkFails_ = false;
    Cycle();
    EXPECT_EQ(counts_.size(), 2U);
}

TEST_F(ReconnectionPollingTest, DisposalLetsTheCycleFinishThenEndsTheLoopWithBothTexts) {
    plugin_->UsePolling(3s);
    SetUpClient();
    std::weak_ptr<ReconnectionTestClient> client = client_;
    client_.reset();
    // The loop's own reference is now the one keeping the client alive; it must be released when
    // the loop ends.
    EXPECT_FALSE(client.expired()) << "the loop holds a client that its builder dropped";
    manager_->Dispose();
    // Disposal does not cut the sleep short. The sleep runs out and one more check is made before
    // the loop sees that it should end.
    clock_.Advance(3s);
    harness_.Settle();
    EXPECT_EQ(counts_.size(), 1U);
    EXPECT_EQ(clock_.Sleepers(), 0U);
    EXPECT_TRUE(client.expired());
}

TEST_F(ReconnectionPollingTest, DisposalLogsWillEndThenEnd) {
    plugin_->UsePolling(3s);
    SetUpClient();
    manager_->Dispose();
    Cycle();
    const auto lines = client_->LogLines();
    // The first line is the start message logged by SetUpClient.
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[1], "debug DmtpReconnectionPlugin: Polling style reconnection is about to exit, reason: "
                        "reconnection plugin has been disposed");
    EXPECT_EQ(lines[2], "debug DmtpReconnectionPlugin: Polling reconnection has ended");
}

TEST_F(ReconnectionPollingTest, AnErrorOutsideTheCheckEndsTheLoop) {
    plugin_->UsePolling(3s);
    // Has to be replaced before the loop starts, because the loop asks for its first sleep during
    // SetUpClient.
    plugin_->Timing->Sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> {
        throw std::runtime_error("timer broken");
        // Not reached, but it makes the lambda a coroutine, so the error arises when the sleep is
        // awaited.
        co_return;
    };
    SetUpClient();
    const auto lines = client_->LogLines();
    ASSERT_EQ(lines.size(), 3U);
    // Searching backwards from position 0 tests for a prefix, so text after the message is
    // allowed.
    EXPECT_EQ(lines[1].rfind("error DmtpReconnectionPlugin: timer broken", 0), 0U);
    EXPECT_EQ(lines[2], "debug DmtpReconnectionPlugin: Polling reconnection has ended");
    EXPECT_TRUE(counts_.empty());
}

TEST(ReconnectionLogTest, WritesTheIntervalAsATimeSpanInTheUserInterfaceLanguage) {
    // Days and fractions appear only when they are not zero: 26 h becomes one day and 02:00:00,
    // and 1500 ms gets seven decimal places.
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> rows = {{3s, "00:00:03"},
                                                                                 {90s, "00:01:30"},
                                                                                 {1500ms, "00:00:01.5000000"},
                                                                                 {26h, "1.02:00:00"},
                                                                                 {0ms, "00:00:00"}};
    for (const auto& [interval, text] : rows) {
        EXPECT_EQ(ReconnectionLog::TimeSpanText(interval), text);
    }
    SetUiLanguage(UiLanguage::Chinese);
    EXPECT_EQ(ReconnectionLog::PollingBegin(3s), "开始基于轮询的重新连接，间隔为00:00:03。");
    // The language is global state, so it is put back for the tests that run afterwards in this
    // process.
    SetUiLanguage(UiLanguage::English);
}

} // namespace
} // namespace pelmo::dmtp::test
