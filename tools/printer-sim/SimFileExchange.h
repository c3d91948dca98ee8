#pragma once

#include "SimFileRecords.h"
#include "SimFileTransferFlags.h"
#include "SimSession.h"
#include "SimTransfer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmo::printersim {

// What a push and a pull share: the session they run on, the printer's requests sent under
// its own id, the check of each reply's Status and the outcome handed over once at the end.
class SimFileExchange {
public:
    using Done = std::function<void(SimTransferOutcome)>;

    SimFileExchange(const std::shared_ptr<SimSession>& session, Done done);

    SimTransferOutcome& Outcome() { return outcome_; }
    bool Ended() const { return ended_; }

    std::shared_ptr<SimSession> Session() const { return session_.lock(); }
    // The session, or none after the transfer failed at `stage` for want of it.
    std::shared_ptr<SimSession> SessionFor(const std::string& stage);

    // Sends `request` from the printer's id and hands over the reply read as the same record,
    // or none after `timeout`; without a session the transfer fails at `stage` instead.
    template <class Record>
    void Ask(const std::string& stage, SimFileMessage message, Record request,
             std::chrono::milliseconds timeout, std::function<void(std::optional<Record>)> done) {
        auto session = SessionFor(stage);
        if (!session) {
            return;
        }
        request.router.sourceId = printerId_;
        session->RequestFile<Record>(message, std::move(request), timeout, std::move(done));
    }

    // True when no reply came or it did not say success; the transfer then failed at `stage`.
    template <class Record> bool Refused(const std::string& stage, const std::optional<Record>& reply) {
        if (reply && reply->router.status == kSuccess) {
            return false;
        }
        Fail(stage, reply ? std::optional(reply->router) : std::nullopt);
        return true;
    }

    // The printer sends only its own id; a client answers with the ids swapped.
    void CheckSwapped(const SimRouterPart& reply);

    // Ends with the reply that stopped the transfer (none when nothing came back).
    void Fail(std::string stage, const std::optional<SimRouterPart>& reply);
    // Ends after the last reply, good unless a fault was found on the way.
    void Succeed(std::string stage, const SimRouterPart& reply);

private:
    static constexpr std::uint8_t kSuccess = 1;

    void End();

    std::weak_ptr<SimSession> session_;
    Done done_;
    SimTransferOutcome outcome_;
    std::string printerId_;
    bool ended_ = false;
};

} // namespace pelmo::printersim
