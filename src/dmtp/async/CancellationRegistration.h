/*
 * Names one callback by a weak reference to the shared cancellation state and a number, so the
 * handle can be moved but not copied, and may outlive its source.
 */
#pragma once

#include <cstdint>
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
    // Weak, so that a registration someone keeps does not hold the state alive.
    std::weak_ptr<detail::CancellationState> state_;
    std::uint64_t id_ = 0;
};

} // namespace pelmo::dmtp
