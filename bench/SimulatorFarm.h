#pragma once

#include "ChildProcess.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelmo::bench {

// Printer simulators in a child process, so that the CPU time, threads and memory of the
// measuring process are its links' own. The child lives until the farm is destroyed or the
// parent exits.
class SimulatorFarm {
public:
    // Each simulator answers a frame of `requestFlag`, whose body is a count in text, with
    // that many frames of `dataFlag` carrying `frameBody` bytes each.
    struct Feed {
        std::uint16_t dataFlag = 0;
        std::uint16_t requestFlag = 0;
        std::size_t frameBody = 0;
    };

    // Forks: call it before the process starts any thread. Throws when a simulator fails.
    SimulatorFarm(int count, std::optional<Feed> feed);
    SimulatorFarm(const SimulatorFarm&) = delete;
    SimulatorFarm& operator=(const SimulatorFarm&) = delete;

    const std::vector<std::uint16_t>& Ports() const { return ports_; }

private:
    ChildProcess process_;
    std::vector<std::uint16_t> ports_;
};

} // namespace pelmo::bench
