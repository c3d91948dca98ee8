#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace pelmo::dmtp::detail {

// The shared state behind a source and its tokens.
class CancellationState {
public:
    bool IsCanceled() const;
    // 0 when the callback ran at once because cancellation was already requested.
    std::uint64_t Add(std::function<void()> callback);
    void Remove(std::uint64_t id);
    void Cancel();

private:
    mutable std::mutex lock_;
    bool canceled_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks_;
};

} // namespace pelmo::dmtp::detail
