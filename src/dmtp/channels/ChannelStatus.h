#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// The state of a received channel. Values from Canceled on mean the channel has ended: a
// reader that finds its queue empty stops at once. Value 1 is never set by this client.
enum class ChannelStatus : std::uint8_t {
    Default = 0,
    Overtime = 2,
    Paused = 3,
    Canceled = 4,
    Completed = 5,
    Disposed = 6,
};

} // namespace pelmo::dmtp
