#pragma once

#include "dmtp/async/CancellationRegistration.h"

#include <functional>
#include <memory>

namespace pelmo::dmtp {

namespace detail {
class CancellationState;
}

// A token that many waits may share. A default token can never be cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}

    static CancellationToken None() { return {}; }

    bool CanBeCanceled() const { return state_ != nullptr; }
    bool IsCancellationRequested() const;
    // Throws OperationCanceled once cancellation was requested.
    void ThrowIfCancellationRequested() const;
    // Runs the callback when cancellation is requested (at once, when it already was). The
    // callback runs outside the token's lock; an error it throws is swallowed.
    CancellationRegistration Register(std::function<void()> callback) const;

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace pelmo::dmtp
