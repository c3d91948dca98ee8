/*
 * Counts free permits under the wait queue's lock. A wait takes a permit at once or queues up, and
 * Release serves the queue before it raises the count, so newcomers cannot overtake a permit
 * already handed to a waiter.
 */
#include "dmtp/async/AsyncSemaphore.h"

#include "dmtp/codec/texts/DmtpErrors.h"

namespace pelmo::dmtp {

AsyncSemaphore::AsyncSemaphore(int initialCount, int maximumCount)
    : queue_(detail::AsyncWaitQueue::Create()),
      state_(std::make_shared<State>(State{initialCount, maximumCount})) {}

AsyncSemaphore::~AsyncSemaphore() {
    Dispose();
}

asio::awaitable<bool> AsyncSemaphore::WaitAsync(Duration timeout) {
    auto immediate = [state = state_]() -> std::optional<AsyncWaitResult> {
        if (state->disposed) {
            return AsyncWaitResult::Disposed;
        }
        if (state->count > 0) {
            --state->count;
            return AsyncWaitResult::Signaled;
        }
        return std::nullopt;
    };
    const auto result = co_await queue_->Wait(timeout, std::move(immediate));
    // Cancellation and disposal become exceptions, which leaves false to mean a time-out alone.
    if (result == AsyncWaitResult::Canceled) {
        throw OperationCanceled();
    }
    if (result == AsyncWaitResult::Disposed) {
        throw ObjectDisposed("AsyncSemaphore", this);
    }
    co_return result == AsyncWaitResult::Signaled;
}

void AsyncSemaphore::Release() {
    auto lock = queue_->Lock();
    if (state_->disposed) {
        return;
    }
    // The permit passes directly to the waiter, so the count stays unchanged and the maximum is
    // not checked.
    if (queue_->WakeOne(lock, AsyncWaitResult::Signaled)) {
        return;
    }
    // With count 1, maximum 1 and no waiter, this throws with the value 2 and leaves the count at
    // 1.
    if (state_->count >= state_->maximum) {
        throw ValueMoreThanError("count", state_->count + 1, state_->maximum);
    }
    ++state_->count;
}

int AsyncSemaphore::CurrentCount() {
    auto lock = queue_->Lock();
    return state_->count;
}

void AsyncSemaphore::Dispose() {
    auto lock = queue_->Lock();
    if (state_->disposed) {
        return;
    }
    state_->disposed = true;
    queue_->WakeAll(lock, AsyncWaitResult::Disposed);
}

} // namespace pelmo::dmtp
