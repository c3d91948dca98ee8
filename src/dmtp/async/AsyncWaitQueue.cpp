#include "dmtp/async/AsyncWaitQueue.h"

#include "dmtp/async/detail/WaitDeadlineService.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/defer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace pelmo::dmtp::detail {

struct AsyncWaitQueue::Waiter {
    asio::any_io_executor executor;
    std::function<void(AsyncWaitResult)> complete;
    std::shared_ptr<WaitDeadlineTimer> deadlines;
    std::optional<WaitDeadlineTimer::Key> deadline;
    bool done = false;
};

namespace {

WaitDeadlineTimer::Clock::time_point DeadlineAfter(AsyncWaitQueue::Duration timeout) {
    const auto now = WaitDeadlineTimer::Clock::now();
    if (timeout > WaitDeadlineTimer::Clock::time_point::max() - now) {
        return WaitDeadlineTimer::Clock::time_point::max();
    }
    return now + timeout;
}

class CancelHandler {
public:
    CancelHandler(std::weak_ptr<AsyncWaitQueue> queue, std::weak_ptr<AsyncWaitQueue::Waiter> waiter,
                  std::function<void(const std::shared_ptr<AsyncWaitQueue::Waiter>&)> cancel)
        : queue_(std::move(queue)), waiter_(std::move(waiter)), cancel_(std::move(cancel)) {}

    void operator()(asio::cancellation_type type) {
        if ((type & asio::cancellation_type::all) == asio::cancellation_type::none) {
            return;
        }
        auto queue = queue_.lock();
        auto waiter = waiter_.lock();
        if (queue && waiter) {
            cancel_(waiter);
        }
    }

private:
    std::weak_ptr<AsyncWaitQueue> queue_;
    std::weak_ptr<AsyncWaitQueue::Waiter> waiter_;
    std::function<void(const std::shared_ptr<AsyncWaitQueue::Waiter>&)> cancel_;
};

} // namespace

asio::awaitable<AsyncWaitResult> AsyncWaitQueue::Wait(Duration timeout, Immediate immediate) {
    // A wait that can end at once ends without suspending: a free semaphore or a set event
    // costs no trip through the executor. Start checks again, under the same lock as the
    // enqueueing, for what changes in between.
    if (immediate) {
        std::optional<AsyncWaitResult> now;
        {
            std::lock_guard guard(mutex_);
            now = immediate();
        }
        if (now) {
            co_return *now;
        }
    }
    auto self = shared_from_this();
    const auto executor = co_await asio::this_coro::executor;
    // Kept out of the co_await expression: g++ 12 frees a capturing lambda there twice.
    auto initiation = [self, executor, timeout, immediate = std::move(immediate)](auto handler) {
        self->Start(executor, timeout, immediate, std::move(handler));
    };
    const auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(AsyncWaitResult)>(
        std::move(initiation), asio::use_awaitable);
    co_return result;
}

template <typename Handler>
void AsyncWaitQueue::Start(const asio::any_io_executor& executor, Duration timeout,
                           const Immediate& immediate, Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto shared = std::make_shared<Handler>(std::move(handler));
    auto waiter = std::make_shared<Waiter>();
    waiter->executor = executor;
    waiter->complete = [shared, slot](AsyncWaitResult result) mutable {
        if (slot.is_connected()) {
            slot.clear();
        }
        (*shared)(result);
    };

    std::unique_lock lock(mutex_);
    if (const auto now = immediate ? immediate() : std::nullopt) {
        waiter->done = true;
        asio::defer(executor, [waiter, result = *now] { waiter->complete(result); });
        return;
    }
    waiters_.push_back(waiter);
    std::weak_ptr<AsyncWaitQueue> weakSelf = weak_from_this();
    if (timeout != Duration::max()) {
        // The context's one deadline timer, not a timer of the waiter's own: most waits end
        // well before their time-out, and ending one then costs neither a kernel timer update
        // nor a cancelled timer wait. Added here and removed in Complete, both under the
        // queue's lock.
        waiter->deadlines = WaitDeadlineService::For(executor);
        waiter->deadline = waiter->deadlines->Add(DeadlineAfter(timeout), [weakSelf, waiter] {
            if (auto queue = weakSelf.lock()) {
                queue->Finish(waiter, AsyncWaitResult::TimedOut);
            }
        });
    }
    if (slot.is_connected()) {
        slot.template emplace<CancelHandler>(weakSelf, waiter,
                                             [weakSelf](const std::shared_ptr<Waiter>& target) {
                                                 if (auto queue = weakSelf.lock()) {
                                                     queue->Finish(target, AsyncWaitResult::Canceled);
                                                 }
                                             });
    }
}

void AsyncWaitQueue::Finish(const std::shared_ptr<Waiter>& waiter, AsyncWaitResult result) {
    auto lock = Lock();
    if (waiter->done) {
        return;
    }
    waiters_.remove(waiter);
    Complete(waiter, result);
}

void AsyncWaitQueue::Complete(const std::shared_ptr<Waiter>& waiter, AsyncWaitResult result) {
    waiter->done = true;
    if (waiter->deadline) {
        waiter->deadlines->Remove(*waiter->deadline);
    }
    // Deferred rather than posted: from a pool thread, the waiter resumes on the same thread
    // after the current handler, instead of waking another thread to run it.
    asio::defer(waiter->executor, [waiter, result] { waiter->complete(result); });
}

bool AsyncWaitQueue::WakeOne(const std::unique_lock<std::mutex>&, AsyncWaitResult result) {
    if (waiters_.empty()) {
        return false;
    }
    auto waiter = waiters_.front();
    waiters_.pop_front();
    Complete(waiter, result);
    return true;
}

void AsyncWaitQueue::WakeAll(const std::unique_lock<std::mutex>& held, AsyncWaitResult result) {
    while (WakeOne(held, result)) {
    }
}

} // namespace pelmo::dmtp::detail
