#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace pelmo::dmtp {

// Time as the reconnection loops see it, and the waits of its connect actions. The
// defaults are the product's; tests put a hand-driven clock, short waits and their own
// executor in place. Set it before the client is set up.
struct ReconnectionTiming {
    ReconnectionTiming();

    // Compared with the client's last send or receive, which is taken from the wall clock.
    std::function<std::chrono::system_clock::time_point()> UtcNow;
    std::function<asio::awaitable<void>(std::chrono::milliseconds)> Sleep;
    // The time-out of every connect and of the default check's ping.
    std::chrono::milliseconds ConnectTimeout{5000};
    std::chrono::milliseconds PingTimeout{5000};
    // The wait before each attempt of the connect actions with retries.
    std::chrono::milliseconds AttemptDelay{1000};
    // The pause after a failed attempt of the reconnect-after-close loop, doubled after
    // each further failure up to the limit, so that a refusing peer is not hammered.
    std::chrono::milliseconds FirstRetryPause{1000};
    std::chrono::milliseconds RetryPauseLimit{30000};
    // Where the loops run.
    asio::any_io_executor Executor;
};

} // namespace pelmo::dmtp
