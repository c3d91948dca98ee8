#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pelmo::dmtp::detail {

// The time-outs of every wait on one execution context behind a single asio timer. The timer
// is moved only when a deadline earlier than the one it is set for arrives, so a stream of
// waits that each end long before their time-out (a ping answered in microseconds against a
// time-out of seconds) neither reprograms the kernel's timer nor leaves a cancelled timer
// wait to run for each of them. When it fires it ends what is due and sets itself for the
// earliest deadline left.
class WaitDeadlineTimer : public std::enable_shared_from_this<WaitDeadlineTimer> {
public:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    // `keepArmed` suits a context whose threads never wait for its work to run out: the timer
    // stays set when no wait needs it any more, and fires once for nothing. Any other context
    // gets the timer cancelled then, so that its run() returns once its own work is done.
    WaitDeadlineTimer(const asio::any_io_executor& executor, bool keepArmed);

    // `expired` runs on the timer's executor once `deadline` has passed, unless Remove came
    // first. Empty once the context is going.
    std::optional<Key> Add(Clock::time_point deadline, std::function<void()> expired);
    void Remove(const Key& key);
    // The context is shutting down: pending deadlines are dropped and the timer goes.
    void Close();

private:
    void ArmLocked(Clock::time_point at);
    void OnTimer(const std::error_code& error, std::uint64_t generation);

    const bool keepArmed_;
    std::mutex mutex_;
    std::optional<asio::steady_timer> timer_;
    std::map<Key, std::function<void()>> entries_;
    std::optional<Clock::time_point> armedAt_;
    std::uint64_t nextId_ = 0;
    std::uint64_t generation_ = 0;
    bool closed_ = false;
};

} // namespace pelmo::dmtp::detail
