/*
 * Implements the event as a few flags guarded by the wait queue's own lock. Because a wait tests
 * the flags and joins the queue under the lock that Set and Dispose also take, no signal can slip
 * in between.
 */
#include "dmtp/async/AsyncEvent.h"

namespace pelmo::dmtp {

AsyncEvent::AsyncEvent(bool autoReset, bool initiallySet)
    : queue_(detail::AsyncWaitQueue::Create()),
      state_(std::make_shared<State>(State{autoReset, initiallySet})) {}

AsyncEvent::~AsyncEvent() {
    Dispose();
}

asio::awaitable<AsyncWaitResult> AsyncEvent::WaitAsync(Duration timeout) {
    auto immediate = [state = state_]() -> std::optional<AsyncWaitResult> {
        // Tested before the set flag, so an event disposed while set reports Disposed.
        if (state->disposed) {
            return AsyncWaitResult::Disposed;
        }
        if (state->set) {
            if (state->autoReset) {
                state->set = false;
            }
            return AsyncWaitResult::Signaled;
        }
        return std::nullopt;
    };
    const auto result = co_await queue_->Wait(timeout, std::move(immediate));
    co_return result;
}

void AsyncEvent::Set() {
    auto lock = queue_->Lock();
    if (state_->disposed) {
        return;
    }
    if (state_->autoReset) {
        // The flag is stored only when nobody was waiting. Two Sets without a waiter leave one
        // signal, not two.
        if (!queue_->WakeOne(lock, AsyncWaitResult::Signaled)) {
            state_->set = true;
        }
    } else {
        state_->set = true;
        queue_->WakeAll(lock, AsyncWaitResult::Signaled);
    }
}

void AsyncEvent::Reset() {
    auto lock = queue_->Lock();
    state_->set = false;
}

void AsyncEvent::Dispose() {
    auto lock = queue_->Lock();
    if (state_->disposed) {
        return;
    }
    // Marked under the same lock as the wake-up, so no later wait can queue up and be left behind.
    state_->disposed = true;
    queue_->WakeAll(lock, AsyncWaitResult::Disposed);
}

bool AsyncEvent::IsSet() {
    auto lock = queue_->Lock();
    return state_->set;
}

} // namespace pelmo::dmtp
