#pragma once

#include "dmtp/async/AsyncWaitResult.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace pelmo::dmtp::detail {

// The waiting machinery shared by the async event and the semaphore: a queue of suspended
// coroutines, each completed exactly once (signalled, timed out, cancelled through its
// cancellation slot, or disposed). Which of these wins is decided under one lock, so a
// signal is never lost to a time-out that fires at the same moment. Completions are
// posted to the waiter's executor, never run inside the lock. A waiter's time-out is a
// deadline on its context's one deadline timer, added and removed under the lock, so
// waiters on a multi-threaded pool are safe too.
class AsyncWaitQueue : public std::enable_shared_from_this<AsyncWaitQueue> {
public:
    using Duration = std::chrono::steady_clock::duration;
    // Runs under the lock when a wait begins: a result ends the wait at once.
    using Immediate = std::function<std::optional<AsyncWaitResult>()>;

    static std::shared_ptr<AsyncWaitQueue> Create() { return std::make_shared<AsyncWaitQueue>(); }

    // Duration::max() waits without a time-out.
    asio::awaitable<AsyncWaitResult> Wait(Duration timeout, Immediate immediate);

    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }
    // With the lock held: completes the oldest waiter; false when none waits.
    bool WakeOne(const std::unique_lock<std::mutex>& held, AsyncWaitResult result);
    void WakeAll(const std::unique_lock<std::mutex>& held, AsyncWaitResult result);

    struct Waiter;

private:
    template <typename Handler>
    void Start(const asio::any_io_executor& executor, Duration timeout, const Immediate& immediate,
               Handler handler);
    void Finish(const std::shared_ptr<Waiter>& waiter, AsyncWaitResult result);
    // With the lock held, for a waiter already taken out of the queue.
    void Complete(const std::shared_ptr<Waiter>& waiter, AsyncWaitResult result);

    std::mutex mutex_;
    std::list<std::shared_ptr<Waiter>> waiters_;
};

} // namespace pelmo::dmtp::detail
