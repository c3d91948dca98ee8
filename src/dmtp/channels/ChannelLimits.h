#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// How much a peer may make a connection hold in channels. Nothing in this client reads a
// channel, so whatever a peer sends stays queued until the channel ends: without these caps
// a peer could grow the client's memory without bound. A full connection refuses new
// channels; a full channel drops what comes next.
struct ChannelLimits {
    std::int32_t MaxChannels = 8;
    // Orders count as packages even when they carry no data.
    std::int32_t MaxQueuedPackages = 1024;
    // Data blocks and order texts together.
    std::int64_t MaxQueuedBytes = 4 * 1024 * 1024;
};

} // namespace pelmo::dmtp
