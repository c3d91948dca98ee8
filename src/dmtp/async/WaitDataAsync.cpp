/*
 * Carries one answer from whoever delivers it to the coroutine that waits for it. Set or Cancel
 * opens the event, and WaitAsync resumes on it and answers the status. The data, the disposed flag
 * and the token binding are guarded by lock_, while the status is atomic. Each release of the
 * binding raises a generation number, which tells a callback whether its binding is still the
 * current one.
 */
#include "dmtp/async/WaitDataAsync.h"

namespace pelmo::dmtp {

WaitDataAsync::~WaitDataAsync() {
    Dispose();
}

std::shared_ptr<IWaitResult> WaitDataAsync::Data() const {
    std::lock_guard guard(lock_);
    return data_;
}

bool WaitDataAsync::IsDisposed() const {
    std::lock_guard guard(lock_);
    return disposed_;
}

asio::awaitable<WaitDataStatus> WaitDataAsync::WaitAsync(std::chrono::milliseconds timeout) {
    const auto result = co_await event_.WaitAsync(timeout);
    if (result == AsyncWaitResult::TimedOut) {
        status_.store(WaitDataStatus::Overtime);
    } else if (result == AsyncWaitResult::Canceled) {
        status_.store(WaitDataStatus::Canceled);
    } else if (result == AsyncWaitResult::Disposed) {
        status_.store(WaitDataStatus::Disposed);
    }
    // An event opened by Set or Cancel leaves the status as that call stored it. Both store it
    // before they open the event; otherwise the waiter could wake and still read Default.
    co_return status_.load();
}

void WaitDataAsync::Set(std::shared_ptr<IWaitResult> answer) {
    {
        std::lock_guard guard(lock_);
        data_ = std::move(answer);
    }
    status_.store(WaitDataStatus::SetRunning);
    event_.Set();
}

void WaitDataAsync::SetResult(std::shared_ptr<IWaitResult> value) {
    std::lock_guard guard(lock_);
    data_ = std::move(value);
}

void WaitDataAsync::Cancel() {
    status_.store(WaitDataStatus::Canceled);
    event_.Set();
}

void WaitDataAsync::ReleaseBinding() {
    CancellationRegistration old;
    {
        std::lock_guard guard(lock_);
        ++generation_;
        old = std::move(binding_);
    }
    // Done outside lock_, because the token's callback takes lock_ too.
    old.Dispose();
}

void WaitDataAsync::Reset() {
    ReleaseBinding();
    {
        std::lock_guard guard(lock_);
        data_.reset();
    }
    status_.store(WaitDataStatus::Default);
    event_.Reset();
}

void WaitDataAsync::SetCancellationToken(const CancellationToken& token) {
    if (!token.CanBeCanceled()) {
        return;
    }
    ReleaseBinding();
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        generation = generation_;
    }
    // The callback checks the generation: a callback already on its way when the binding
    // was released must not cancel the waiter's next use.
    std::weak_ptr<WaitDataAsync> weak = weak_from_this();
    // On an already cancelled token, Register runs the callback at once, and the callback takes
    // lock_, so lock_ must not be held here.
    auto registration = token.Register([weak, generation] {
        if (auto self = weak.lock()) {
            bool current = false;
            {
                std::lock_guard guard(self->lock_);
                current = self->generation_ == generation && !self->disposed_;
            }
            if (current) {
                self->Cancel();
            }
        }
    });
    // If another release came in between, the new registration is not stored, and its destructor
    // removes the callback on return.
    std::lock_guard guard(lock_);
    if (generation_ == generation) {
        binding_ = std::move(registration);
    }
}

void WaitDataAsync::Dispose() {
    {
        std::lock_guard guard(lock_);
        if (disposed_) {
            return;
        }
        disposed_ = true;
        data_.reset();
    }
    ReleaseBinding();
    status_.store(WaitDataStatus::Disposed);
    event_.Dispose();
}

} // namespace pelmo::dmtp
