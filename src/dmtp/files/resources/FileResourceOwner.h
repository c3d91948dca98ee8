#pragma once

#include <functional>
#include <memory>

namespace pelmo::dmtp {

// Who a file resource belongs to: in the program, the connection's actor, which outlives
// reconnections. Only the owner may find its resources again by handle.
struct FileResourceOwner {
    // Identity only; never locked. Holding it keeps the identity from being reused by a
    // later object at the same address.
    std::weak_ptr<const void> Key;
    // Whether the owner is connected now; when absent, whether the owner still exists.
    std::function<bool()> Online;

    bool Is(const FileResourceOwner& other) const {
        return !Key.owner_before(other.Key) && !other.Key.owner_before(Key);
    }
    bool IsOnline() const { return Online ? Online() : !Key.expired(); }
};

} // namespace pelmo::dmtp
