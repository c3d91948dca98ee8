#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace pelmo::dmtp {

// Time as the heartbeat and reconnection loops see it. The defaults are the wall clock, a
// timer on the protocol's pool and the 5 s ping; tests put a hand-driven clock and their own
// executor in place, so that the 3 s rules run without waiting. Set it before the loops start.
struct LoopTiming {
    LoopTiming();

    // Compared with the last traffic, which is taken from the wall clock too.
    std::function<std::chrono::system_clock::time_point()> UtcNow;
    std::function<asio::awaitable<void>(std::chrono::milliseconds)> Sleep;
    std::chrono::milliseconds PingTimeout{5000};
    // Where the loops run.
    asio::any_io_executor Executor;
};

} // namespace pelmo::dmtp
