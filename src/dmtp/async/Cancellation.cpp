/*
 * Lets a source signal cancellation to its tokens and run the callbacks registered on them.
 * Source, tokens and registrations meet in one CancellationState, whose lock guards the flag and
 * the callback map. Callbacks run outside that lock, so they may register, remove or query without
 * deadlocking.
 */
#include "dmtp/async/Cancellation.h"

#include "dmtp/async/detail/CancellationState.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <vector>

namespace pelmo::dmtp {

namespace detail {

bool CancellationState::IsCanceled() const {
    std::lock_guard guard(lock_);
    return canceled_;
}

std::uint64_t CancellationState::Add(std::function<void()> callback) {
    {
        std::lock_guard guard(lock_);
        if (!canceled_) {
            const auto id = nextId_++;
            callbacks_.emplace(id, std::move(callback));
            return id;
        }
    }
    // Already cancelled: the callback runs right here on the caller's thread, its exceptions are
    // swallowed, and 0 reports that nothing was stored.
    try {
        callback();
    } catch (...) {
    }
    return 0;
}

void CancellationState::Remove(std::uint64_t id) {
    std::lock_guard guard(lock_);
    // Has no effect once Cancel has taken the map, so a callback may still run after its removal
    // returns.
    callbacks_.erase(id);
}

void CancellationState::Cancel() {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard guard(lock_);
        if (canceled_) {
            return;
        }
        canceled_ = true;
        // Taking the whole map leaves each callback to run at most once. They run in ascending id
        // order, which is the order of registration.
        callbacks.swap(callbacks_);
    }
    for (auto& [id, callback] : callbacks) {
        try {
            callback();
        } catch (...) {
            // One failing callback must not keep the others from running.
        }
    }
}

} // namespace detail

bool CancellationToken::IsCancellationRequested() const {
    return state_ && state_->IsCanceled();
}

void CancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) {
        throw OperationCanceled();
    }
}

CancellationRegistration CancellationToken::Register(std::function<void()> callback) const {
    // A token without a state can never be cancelled, so the callback is dropped.
    if (!state_) {
        return {};
    }
    const auto id = state_->Add(std::move(callback));
    return id == 0 ? CancellationRegistration() : CancellationRegistration(state_, id);
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    other.id_ = 0;
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        // Removes the callback this registration held before it takes over the other one.
        Dispose();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void CancellationRegistration::Dispose() {
    // The state is held weakly, so a registration may outlive it; disposing twice is harmless
    // because the id is zeroed.
    if (auto state = state_.lock(); state && id_ != 0) {
        state->Remove(id_);
    }
    state_.reset();
    id_ = 0;
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

void CancellationSource::Cancel() {
    state_->Cancel();
}

} // namespace pelmo::dmtp
