#pragma once

#include "dmtp/link/LoopTiming.h"
#include "dmtp/plugins/PluginBase.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pelmo::dmtp {

// The settings of a heartbeat: every Tick a quiet link is pinged, and one failed ping more
// than MaxFailCount in a row closes the actor. Both are read anew by every cycle, so they
// may change while loops run.
class HeartbeatPlugin : public PluginBase {
public:
    std::atomic<std::int32_t> MaxFailCount{3};
    std::atomic<std::chrono::milliseconds> Tick{std::chrono::seconds(3)};
    LoopTiming Timing;
};

} // namespace pelmo::dmtp
