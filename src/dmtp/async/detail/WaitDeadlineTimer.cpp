/*
 * Serves many deadlines with one steady timer. Add stores a callback and re-arms only for an
 * earlier deadline; OnTimer runs what is due and arms for the next. The entries, the armed time
 * and the generation are guarded by mutex_. A shared_ptr must own the object, since the timer's
 * handler reaches it through a weak reference.
 */
#include "dmtp/async/detail/WaitDeadlineTimer.h"

#include <vector>

namespace pelmo::dmtp::detail {

WaitDeadlineTimer::WaitDeadlineTimer(const asio::any_io_executor& executor, bool keepArmed)
    : keepArmed_(keepArmed), timer_(std::in_place, executor) {}

std::optional<WaitDeadlineTimer::Key> WaitDeadlineTimer::Add(Clock::time_point deadline,
                                                             std::function<void()> expired) {
    std::lock_guard guard(mutex_);
    if (closed_) {
        return std::nullopt;
    }
    // The number tells apart entries with an equal deadline; the deadline comes first, so the map
    // begins with the next one due.
    const Key key{deadline, ++nextId_};
    entries_.emplace(key, std::move(expired));
    if (!armedAt_ || deadline < *armedAt_) {
        ArmLocked(deadline);
    }
    return key;
}

void WaitDeadlineTimer::Remove(const Key& key) {
    std::lock_guard guard(mutex_);
    entries_.erase(key);
    // Removing the earliest of several entries leaves the timer armed: it fires, finds nothing due
    // and arms for the next.
    if (entries_.empty() && !keepArmed_ && armedAt_ && !closed_) {
        ++generation_;
        armedAt_.reset();
        timer_->cancel();
    }
}

void WaitDeadlineTimer::Close() {
    // Declared outside the locked block, so the callbacks and the timer are destroyed after mutex_
    // is released.
    std::map<Key, std::function<void()>> dropped;
    std::optional<asio::steady_timer> timer;
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
        armedAt_.reset();
        dropped.swap(entries_);
        timer.swap(timer_);
    }
}

void WaitDeadlineTimer::ArmLocked(Clock::time_point at) {
    const auto generation = ++generation_;
    armedAt_ = at;
    // Setting the expiry cancels a wait still pending; its handler sees an older generation.
    timer_->expires_at(at);
    std::weak_ptr<WaitDeadlineTimer> weak = weak_from_this();
    timer_->async_wait([weak, generation](const std::error_code& error) {
        if (auto self = weak.lock()) {
            self->OnTimer(error, generation);
        }
    });
}

void WaitDeadlineTimer::OnTimer(const std::error_code& error, std::uint64_t generation) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard guard(mutex_);
        // A wait that had already completed when the timer was re-armed arrives without an error;
        // only its older generation gives it away.
        if (error || closed_ || generation != generation_) {
            return;
        }
        armedAt_.reset();
        const auto now = Clock::now();
        while (!entries_.empty() && entries_.begin()->first.first <= now) {
            due.push_back(std::move(entries_.begin()->second));
            entries_.erase(entries_.begin());
        }
        if (!entries_.empty()) {
            ArmLocked(entries_.begin()->first.first);
        }
    }
    // Run without mutex_, so a callback may call Add or Remove.
    for (auto& expired : due) {
        try {
            expired();
        } catch (...) {
            // A time-out only completes a waiter, which does not throw; nothing may leave a
            // handler.
        }
    }
}

} // namespace pelmo::dmtp::detail
