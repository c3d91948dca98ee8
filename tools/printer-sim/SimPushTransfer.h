#pragma once

#include "SimFileExchange.h"
#include "SimFileRecords.h"
#include "SimTransfer.h"

#include <functional>
#include <memory>

namespace pelmo::printersim {

class SimSession;

// One push played from the printer's side on the simulator's I/O thread: it writes each
// request with the printer's own records and checks each reply before it goes on.
class SimPushTransfer : public std::enable_shared_from_this<SimPushTransfer> {
public:
    using Done = SimFileExchange::Done;

    // `done` runs once, on the I/O thread, when the push ended one way or another.
    static void Start(const std::shared_ptr<SimSession>& session, SimPush push, Done done);

private:
    SimPushTransfer(const std::shared_ptr<SimSession>& session, SimPush push, Done done);

    void SendSmall();
    void Announce();
    // Sends the sections and the end under push_.staleHandle, without an announcement.
    void GoOnStale();
    void SendSections();
    void OnSection(const SimFileSection& sent, const std::optional<SimWaitFileSection>& reply);
    void SendFinished();
    // Sends the start of section `next_`'s frame, then cuts the connection or holds it.
    void SendCutSection();
    // Ends the push with the reply that stopped it (none when nothing came back); a "dropped"
    // push also cuts the connection.
    void Fail(std::string stage, const std::optional<SimRouterPart>& reply);
    SimRemoteFileInfo Describe() const;

    SimFileExchange exchange_;
    SimPush push_;
    std::vector<SimFileSection> sections_;
    // A buffer for the next section's bytes: one that no queued write holds any more, or a
    // new one. The bytes of a section in flight stay in theirs until the socket took them.
    std::shared_ptr<std::vector<std::uint8_t>> FreeBuffer();

    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers_;
    std::size_t next_ = 0;
    int inFlight_ = 0;
};

} // namespace pelmo::printersim
