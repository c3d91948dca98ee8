#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// What a channel-data record carries: a block of data, or an order for the channel. The
// record keeps the raw byte, since a peer may send values outside this list.
enum class ChannelDataType : std::uint8_t {
    Data = 0,
    Complete = 1,
    Cancel = 2,
    Dispose = 3,
    Pause = 4,
};

} // namespace pelmo::dmtp
