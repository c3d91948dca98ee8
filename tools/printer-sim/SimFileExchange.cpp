/*
 * Ends a push or pull at most once: Fail and Succeed fill in the outcome, and End hands it to the
 * callback. The session is held weakly, so each step locks it anew and the transfer fails once it
 * is gone.
 */
#include "SimFileExchange.h"

namespace pelmo::printersim {

SimFileExchange::SimFileExchange(const std::shared_ptr<SimSession>& session, Done done)
    : session_(session), done_(std::move(done)), printerId_(session->State().Options().printerId) {}

std::shared_ptr<SimSession> SimFileExchange::SessionFor(const std::string& stage) {
    auto session = session_.lock();
    if (!session) {
        Fail(stage, std::nullopt);
    }
    return session;
}

void SimFileExchange::CheckSwapped(const SimRouterPart& reply) {
    if (reply.sourceId.has_value() || reply.targetId != printerId_) {
        outcome_.faults.push_back("the reply did not swap the ids");
    }
}

void SimFileExchange::Fail(std::string stage, const std::optional<SimRouterPart>& reply) {
    if (ended_) {
        return;
    }
    outcome_.ok = false;
    outcome_.stage = std::move(stage);
    outcome_.status = reply ? reply->status : 0;
    outcome_.message = reply ? reply->message : std::nullopt;
    End();
}

void SimFileExchange::Succeed(std::string stage, const SimRouterPart& reply) {
    outcome_.stage = std::move(stage);
    outcome_.status = reply.status;
    outcome_.message = reply.message;
    // A fault noted earlier, such as ids not swapped, makes the outcome bad even when the last
    // reply's Status was 1.
    outcome_.ok = outcome_.faults.empty();
    End();
}

void SimFileExchange::End() {
    if (ended_) {
        return;
    }
    // Set before the callback runs, so that a Fail made from inside it returns at once.
    ended_ = true;
    auto done = std::move(done_);
    done(std::move(outcome_));
}

} // namespace pelmo::printersim
