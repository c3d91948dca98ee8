#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pelmo::dmtp {

namespace detail {
class CancellationState;
}

// Removes its callback from the token when disposed or destroyed.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration() { Dispose(); }

    void Dispose();

private:
    std::weak_ptr<detail::CancellationState> state_;
    std::uint64_t id_ = 0;
};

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

// Owns cancellation: hands out tokens and cancels them all at once.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken Token() const { return CancellationToken(state_); }
    bool IsCancellationRequested() const { return Token().IsCancellationRequested(); }
    // Runs every registered callback once; later calls do nothing.
    void Cancel();

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace pelmo::dmtp
