#pragma once

#include "dmtp/async/AsyncWaitQueue.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace pelmo::dmtp {

// An asynchronous event. Auto-reset: a Set wakes one waiter, or, with nobody waiting, stays
// set until the next wait consumes it. Manual-reset: a Set wakes every waiter and stays set
// until Reset. Disposing wakes every waiter with Disposed.
//
// Give the time-out to WaitAsync rather than racing the wait against a timer with `||`:
// a Set that lands in the same moment would be consumed and then dropped by `||`.
class AsyncEvent {
public:
    using Duration = detail::AsyncWaitQueue::Duration;

    explicit AsyncEvent(bool autoReset, bool initiallySet = false);
    ~AsyncEvent();
    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    asio::awaitable<AsyncWaitResult> WaitAsync(Duration timeout = Duration::max());
    void Set();
    void Reset();
    void Dispose();
    bool IsSet();

private:
    struct State {
        bool autoReset;
        bool set;
        bool disposed = false;
    };
    std::shared_ptr<detail::AsyncWaitQueue> queue_;
    std::shared_ptr<State> state_;
};

} // namespace pelmo::dmtp
