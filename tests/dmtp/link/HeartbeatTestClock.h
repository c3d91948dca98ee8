#pragma once

// A clock driven by hand for the heartbeat and reconnection loops: they run on a test's own
// io_context, their waits end only when the test advances the clock, and what they asked
// to wait for is recorded. In instant mode every wait passes at once (after moving the
// clock on by its length), for code whose pauses matter only by their length.
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace pelmo::dmtp::test {

class HeartbeatTestClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit HeartbeatTestClock(asio::io_context& io) : io_(io) {}

    TimePoint Now() const { return now_; }
    bool Instant = false;

    asio::awaitable<void> Sleep(std::chrono::milliseconds duration) {
        Waits.push_back(duration);
        if (Instant) {
            now_ += duration;
            co_return;
        }
        auto timer = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
        sleepers_.push_back({now_ + duration, timer});
        co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }

    // Moves the clock on and wakes every wait that has ended; the woken loops run when the
    // test next runs the io_context.
    void Advance(std::chrono::milliseconds duration) {
        now_ += duration;
        std::erase_if(sleepers_, [this](const Sleeper& sleeper) {
            if (sleeper.until > now_) {
                return false;
            }
            sleeper.timer->cancel();
            return true;
        });
    }

    std::size_t Sleepers() const { return sleepers_.size(); }

    // Moves the clock to the end of the earliest wait and wakes it (and any wait that ends at
    // the same moment); false when nothing waits.
    bool AdvanceToNextWake() {
        if (sleepers_.empty()) {
            return false;
        }
        const auto next =
            std::min_element(sleepers_.begin(), sleepers_.end(),
                             [](const Sleeper& a, const Sleeper& b) { return a.until < b.until; });
        Advance(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(next->until - now_, TimePoint::duration{})));
        return true;
    }

    // The functions a timing struct takes.
    std::function<TimePoint()> UtcNow() {
        return [this] { return Now(); };
    }
    std::function<asio::awaitable<void>(std::chrono::milliseconds)> SleepFunction() {
        return [this](std::chrono::milliseconds duration) { return Sleep(duration); };
    }

    // Every wait asked for, in order.
    std::vector<std::chrono::milliseconds> Waits;

private:
    struct Sleeper {
        TimePoint until;
        std::shared_ptr<asio::steady_timer> timer;
    };

    asio::io_context& io_;
    TimePoint now_ = TimePoint(std::chrono::hours(24 * 365 * 50));
    std::vector<Sleeper> sleepers_;
};

} // namespace pelmo::dmtp::test
