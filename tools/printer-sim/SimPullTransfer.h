#pragma once

#include "SimFileExchange.h"
#include "SimFileRecords.h"
#include "SimTransfer.h"

#include <functional>
#include <memory>

namespace pelmo::printersim {

class SimSession;

// One pull played from the printer's side on the simulator's I/O thread: whole, or opened,
// read section by section and finished, each reply checked with the printer's own records.
class SimPullTransfer : public std::enable_shared_from_this<SimPullTransfer> {
public:
    using Done = SimFileExchange::Done;

    // `done` runs once, on the I/O thread, when the pull ended one way or another.
    static void Start(const std::shared_ptr<SimSession>& session, SimPull pull, Done done);

private:
    SimPullTransfer(const std::shared_ptr<SimSession>& session, SimPull pull, Done done);

    void RequestSmall();
    void Open();
    void RequestSection();
    void SendFinished();

    SimFileExchange exchange_;
    SimPull pull_;
    std::vector<SimFileSection> sections_;
    std::size_t next_ = 0;
};

} // namespace pelmo::printersim
