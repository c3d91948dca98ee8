#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// The state of one waiter of the wait handle pool.
enum class WaitDataStatus : std::uint8_t {
    Default = 0,
    SetRunning = 1,
    Overtime = 2,
    Canceled = 3,
    Disposed = 4,
};

} // namespace pelmo::dmtp
