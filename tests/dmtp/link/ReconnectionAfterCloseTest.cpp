/*
 * Drives the plugin's after-close loop and its default link check under a hand-driven clock. The
 * first fixture raises a closed event, lets a scripted connect action answer each attempt and
 * steps the clock through the pauses the loop asks for. Its order_ list records the later plugin
 * and the attempts together, so it shows sequence as well as count. Answers must be scripted
 * before Closed is called, because the first attempt already runs inside it. The second fixture
 * calls the check directly and counts the ping frames it sends.
 */
#include "dmtp/link/ReconnectionTestFixture.h"

#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> RaiseClosed(std::shared_ptr<PluginManager> manager,
                                  std::shared_ptr<ReconnectionTestClient> client, bool manual) {
    // The arguments live in the coroutine frame, so they stay valid while the handlers that take
    // them by reference are suspended.
    ClosedEventArgs e(manual, "gone");
    co_await manager->RaiseAsync<IDmtpClosedPlugin>(client, e);
}

// The plugin first in the closed chain, a later plugin after it, and a connect action that
// answers from a script.
class ReconnectionAfterCloseTest : public ReconnectionTestFixture {
protected:
    ReconnectionAfterCloseTest() {
        manager_->Add<IDmtpClosedPlugin>([this](ClosedEventArgs& e) -> asio::awaitable<void> {
            order_.push_back("later plugin");
            co_await e.InvokeNext();
        });
        plugin_->SetConnectAction([this](std::shared_ptr<ReconnectionTestClient>) {
            order_.push_back("connect");
            // Running out of answers is itself a scripted case: the throw stands for a connect
            // action that fails with an error.
            if (answers_.empty()) {
                throw std::runtime_error("no answer scripted");
            }
            const bool answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }

    void Closed(bool manual) {
        harness_.StartVoid(RaiseClosed(manager_, client_, manual));
        harness_.Settle();
        harness_.RethrowFirstError();
    }
    // Lets every pause of the loop pass, one at a time.
    void RunOutPauses() {
        while (clock_.Sleepers() > 0) {
            // The last recorded wait is the one the loop is sleeping in, so this advance ends
            // exactly that pause.
            clock_.Advance(clock_.Waits.back());
            harness_.Settle();
        }
    }
    int Connects() const { return static_cast<int>(std::count(order_.begin(), order_.end(), "connect")); }

    std::vector<std::string> order_;
    std::deque<bool> answers_;
};

TEST_F(ReconnectionAfterCloseTest, AManualCloseIsNotUndone) {
    answers_ = {true};
    Closed(true);
    EXPECT_EQ(order_, std::vector<std::string>{"later plugin"});
    EXPECT_EQ(clock_.Sleepers(), 0U);
}

TEST_F(ReconnectionAfterCloseTest, ReconnectsAfterTheLaterPluginsWithPausesDoublingUpTo30Seconds) {
    // Seven refusals and a success make eight attempts with seven pauses between them. The sixth
    // pause would be 32 s by doubling and is held at 30 s.
    answers_ = {false, false, false, false, false, false, false, true};
    Closed(false);
    ASSERT_GE(order_.size(), 2U);
    EXPECT_EQ(order_[0], "later plugin");
    EXPECT_EQ(order_[1], "connect");
    RunOutPauses();
    EXPECT_EQ(Connects(), 8);
    const std::vector<std::chrono::milliseconds> pauses = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
    EXPECT_EQ(clock_.Waits, pauses);

    // A later close starts again from the shortest pause.
    clock_.Waits.clear();
    answers_ = {false, true};
    Closed(false);
    RunOutPauses();
    EXPECT_EQ(clock_.Waits, std::vector<std::chrono::milliseconds>{1s});
}

TEST_F(ReconnectionAfterCloseTest, DisposalEndsTheLoopBeforeItsNextAttempt) {
    answers_ = {false, false, true};
    Closed(false);
    // The loop is in its first 1 s pause here. The pause still runs out, but no second attempt
    // follows.
    manager_->Dispose();
    RunOutPauses();
    EXPECT_EQ(Connects(), 1);
}

TEST_F(ReconnectionAfterCloseTest, AnErrorOfTheConnectActionEndsTheLoopSilently) {
    // No answer is scripted, so the first attempt throws.
    Closed(false);
    EXPECT_EQ(Connects(), 1);
    EXPECT_EQ(clock_.Sleepers(), 0U);
    EXPECT_TRUE(client_->LogLines().empty());
}

TEST_F(ReconnectionAfterCloseTest, ADroppedClientIsNotBroughtBack) {
    answers_ = {false, true};
    Closed(false);
    // Dropped during the first pause. The after-close loop does not keep the client alive, unlike
    // the polling loop, which does.
    client_.reset();
    RunOutPauses();
    EXPECT_EQ(Connects(), 1);
}

class ReconnectionDefaultCheckTest : public ReconnectionTestFixture {
protected:
    // Fits checks that finish without waiting: value() throws if the check is still suspended, for
    // example on a ping.
    LinkCheckResult Check() {
        auto result = Start(plugin_->ActionForCheck()(client_, 0));
        harness_.RethrowFirstError();
        return result->value();
    }
    int Pings() const {
        return static_cast<int>(
            std::count_if(harness_.transport->Frames.begin(), harness_.transport->Frames.end(),
                          [](const SentFrame& f) { return f.Flag == DmtpActor::PingRequest; }));
    }
};

TEST_F(ReconnectionDefaultCheckTest, DeadWhenOfflineUndecidedWhenRecentlyActiveOtherwiseAsThePingAnswers) {
    plugin_->UsePolling(3s);
    plugin_->Timing->PingTimeout = 10ms;
    harness_.GoOnline();
    harness_.transport->Fail = false;
    client_->Actor = harness_.actor;

    client_->IsOnline = false;
    EXPECT_EQ(Check(), (LinkCheckResult{true, false}));
    client_->IsOnline = true;
    // The client was last active at the clock's start, so it has been quiet for 2999 ms, just
    // under the 3 s interval, and no ping is due.
    clock_.Advance(3s - 1ms);
    EXPECT_EQ(Check(), (LinkCheckResult{false, false}));
    EXPECT_EQ(Pings(), 0);

    clock_.Advance(1ms);
    // At exactly 3 s of quiet the check pings. It is started without Check because it now waits
    // for an answer that does not come.
    const auto unanswered = Start(plugin_->ActionForCheck()(client_, 0));
    EXPECT_EQ(Pings(), 1);
    harness_.RunAll();
    EXPECT_EQ(unanswered->value(), (LinkCheckResult{true, false}));
}

} // namespace
} // namespace pelmo::dmtp::test
