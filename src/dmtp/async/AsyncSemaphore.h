#pragma once

#include "dmtp/async/AsyncWaitQueue.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// An asynchronous semaphore with a time-out (the connect gate). A Release hands its permit
// straight to the oldest waiter, so a waiter that times out at the same moment can never
// lose it. As with AsyncEvent, pass the time-out rather than racing the wait with `||`.
class AsyncSemaphore {
public:
    using Duration = detail::AsyncWaitQueue::Duration;

    AsyncSemaphore(int initialCount, int maximumCount);
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // True when a permit was taken; false when the time-out passed first. Throws
    // OperationCanceled when cancelled and ObjectDisposed after disposal.
    asio::awaitable<bool> WaitAsync(Duration timeout = Duration::max());
    // Returns one permit; beyond the maximum count it fails with ArgumentOutOfRange.
    void Release();
    int CurrentCount();
    void Dispose();

private:
    struct State {
        int count;
        int maximum;
        bool disposed = false;
    };
    std::shared_ptr<detail::AsyncWaitQueue> queue_;
    std::shared_ptr<State> state_;
};

} // namespace pelmo::dmtp
