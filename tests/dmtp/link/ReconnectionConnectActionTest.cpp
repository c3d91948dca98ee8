/*
 * Checks what the forms of SetConnectAction do when a connect succeeds, is refused or throws, by
 * running the action directly instead of through the plugin's loops. Pauses pass at once but are
 * still recorded in clock_.Waits, while the time-outs handed to the client are recorded apart in
 * Connects. For the counted and callback forms, true means that trying is over, not that the link
 * is up: they also give it when the tries run out or the fail callback calls them off.
 */
#include "dmtp/link/ReconnectionTestFixture.h"

#include <stdexcept>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

using namespace std::chrono_literals;
using Waits = std::vector<std::chrono::milliseconds>;

// The connect actions with every pause passing at once; the pauses asked for are recorded.
class ReconnectionConnectActionTest : public ReconnectionTestFixture {
protected:
    ReconnectionConnectActionTest() {
        clock_.Instant = true;
        plugin_->Timing->ConnectTimeout = 250ms;
    }

    // The optional stays empty while the action is still waiting, which lets a test tell a
    // suspended action from a finished one.
    std::shared_ptr<std::optional<bool>> Connect() { return Start(plugin_->ActionForConnect()(client_)); }
    bool ConnectNow() {
        auto result = Connect();
        harness_.RethrowFirstError();
        return result->value();
    }
};

TEST_F(ReconnectionConnectActionTest, TheDefaultActionAnswersWhetherTheConnectSucceededAndLogsNothing) {
    client_->RefusedConnects = 1;
    EXPECT_FALSE(ConnectNow());
    EXPECT_TRUE(ConnectNow());
    EXPECT_EQ(client_->Connects, Waits({250ms, 250ms}));
    EXPECT_TRUE(clock_.Waits.empty());
    EXPECT_TRUE(client_->LogLines().empty());
}

TEST_F(ReconnectionConnectActionTest, CountedAttemptsWaitBeforeAndSleepAfterEachFailure) {
    struct Row {
        const char* name;
        std::int32_t tryCount;
        bool printLog;
        int refused;
        int connects;
        Waits waits;
        int errorLines;
    };
    // Each attempt is preceded by a 1 s wait and each failure is followed by the 250 ms sleep.
    // With no limit and three refusals that makes three pairs and a last 1 s before the fourth,
    // successful connect. A refused count of -1 refuses every connect.
    const std::vector<Row> rows = {
        {"no tries", 0, true, -1, 0, {}, 0},
        {"two refused tries", 2, false, -1, 2, {1s, 250ms, 1s, 250ms}, 0},
        {"two refused tries, logged", 2, true, -1, 2, {1s, 250ms, 1s, 250ms}, 2},
        {"no limit", -1, false, 3, 4, {1s, 250ms, 1s, 250ms, 1s, 250ms, 1s}, 0},
        {"success at once", 5, true, 0, 1, {1s}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh client gives each row an empty log and connect list; the clock is shared, so its
        // waits are cleared by hand.
        client_ = std::make_shared<ReconnectionTestClient>();
        client_->RefusedConnects = row.refused;
        clock_.Waits.clear();
        int successes = 0;
        // The 250 here is the sleep after a failure. It equals the connect time-out by value, but
        // time-outs do not appear in clock_.Waits.
        plugin_->SetConnectAction(row.tryCount, row.printLog, 250,
                                  [&successes](std::shared_ptr<ReconnectionTestClient>) { ++successes; });
        EXPECT_TRUE(ConnectNow());
        EXPECT_EQ(static_cast<int>(client_->Connects.size()), row.connects);
        EXPECT_EQ(clock_.Waits, row.waits);
        EXPECT_EQ(LogLinesContaining("error DmtpReconnectionPlugin: refused"), row.errorLines);
        EXPECT_EQ(successes, row.refused >= 0 && row.connects > row.refused ? 1 : 0);
    }
}

TEST_F(ReconnectionConnectActionTest, CountedAttemptsOnAnOnlineClientAnswerAtOnce) {
    client_->IsOnline = true;
    plugin_->SetConnectAction(3);
    EXPECT_TRUE(ConnectNow());
    EXPECT_TRUE(client_->Connects.empty());
}

TEST_F(ReconnectionConnectActionTest, ASleepBelowMinusOneIsAnArgumentError) {
    client_->RefusedConnects = -1;
    // The value is accepted here and rejected when the sleep is due, so one refused connect comes
    // before the error.
    plugin_->SetConnectAction(3, false, -2);
    EXPECT_THROW(ConnectNow(), ArgumentOutOfRange);
    EXPECT_EQ(client_->Connects.size(), 1U);
}

TEST_F(ReconnectionConnectActionTest, ASleepOfMinusOneWaitsUntilThePluginIsDisposed) {
    client_->RefusedConnects = -1;
    plugin_->SetConnectAction(3, false, -1);
    const auto result = Connect();
    // Other pauses pass at once on this clock, so an empty result shows that the action waits for
    // disposal and not for time.
    EXPECT_FALSE(result->has_value());
    manager_->Dispose();
    harness_.Settle();
    ASSERT_TRUE(result->has_value());
    // Disposal ends the action after one of its three tries, still with the answer true.
    EXPECT_TRUE(result->value());
    EXPECT_EQ(client_->Connects.size(), 1U);
}

TEST_F(ReconnectionConnectActionTest, WithoutAFailCallbackOneAttemptIsMade) {
    client_->RefusedConnects = -1;
    plugin_->SetConnectAction(700ms);
    EXPECT_TRUE(ConnectNow());
    EXPECT_EQ(client_->Connects.size(), 1U);
    EXPECT_EQ(clock_.Waits, Waits({1s, 700ms}));
}

TEST_F(ReconnectionConnectActionTest, TheFailCallbackGetsTheAttemptNumberAndTheErrorAndDecides) {
    client_->RefusedConnects = -1;
    std::vector<std::int32_t> attempts;
    plugin_->SetConnectAction(
        700ms, [&](std::shared_ptr<ReconnectionTestClient>, std::int32_t attempt, std::exception_ptr error) {
            attempts.push_back(attempt);
            // The callback receives the original exception, so it can tell error types apart.
            EXPECT_THROW(std::rethrow_exception(error), NotConnectedError);
            // True asks for another attempt: numbers 1 and 2 continue, 3 stops.
            return attempt < 3;
        });
    EXPECT_TRUE(ConnectNow());
    EXPECT_EQ(attempts, std::vector<std::int32_t>({1, 2, 3}));
    EXPECT_EQ(client_->Connects.size(), 3U);
}

TEST_F(ReconnectionConnectActionTest, AnErrorOfTheFailCallbackFailsTheAction) {
    client_->RefusedConnects = -1;
    plugin_->SetConnectAction(700ms,
                              [](std::shared_ptr<ReconnectionTestClient>, std::int32_t,
                                 std::exception_ptr) -> bool { throw std::logic_error("callback broken"); });
    EXPECT_THROW(ConnectNow(), std::logic_error);
}

TEST_F(ReconnectionConnectActionTest, AnErrorOfTheSuccessCallbackCountsAsAFailedAttempt) {
    int failures = 0;
    plugin_->SetConnectAction(
        700ms,
        [&failures](std::shared_ptr<ReconnectionTestClient>, std::int32_t, std::exception_ptr) {
            ++failures;
            return false;
        },
        [](std::shared_ptr<ReconnectionTestClient>) { throw std::runtime_error("success callback broken"); });
    // The connect itself succeeds here; the throw from the success callback sends the attempt to
    // the fail callback, whose false ends the action.
    EXPECT_TRUE(ConnectNow());
    EXPECT_EQ(failures, 1);
}

TEST_F(ReconnectionConnectActionTest, TheImmediateFormAnswersWhatItsFunctionAnswers) {
    for (const bool answer : {true, false}) {
        plugin_->SetConnectAction([answer](std::shared_ptr<ReconnectionTestClient>) { return answer; });
        EXPECT_EQ(ConnectNow(), answer);
    }
}

} // namespace
} // namespace pelmo::dmtp::test
