#pragma once

#include "dmtp/link/LoopTiming.h"

#include <chrono>

namespace pelmo::dmtp {

// The loops' time plus the waits of the connect actions. Set it before the client is set up.
struct ReconnectionTiming : LoopTiming {
    // The time-out of every connect.
    std::chrono::milliseconds ConnectTimeout{5000};
    // The wait before each attempt of the connect actions with retries.
    std::chrono::milliseconds AttemptDelay{1000};
    // The pause after a failed attempt of the reconnect-after-close loop, doubled after
    // each further failure up to the limit, so that a refusing peer is not hammered.
    std::chrono::milliseconds FirstRetryPause{1000};
    std::chrono::milliseconds RetryPauseLimit{30000};
};

} // namespace pelmo::dmtp
