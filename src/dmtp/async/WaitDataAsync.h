#pragma once

#include "dmtp/async/AsyncEvent.h"
#include "dmtp/async/Cancellation.h"
#include "dmtp/async/WaitDataStatus.h"
#include "dmtp/codec/packages/IWaitResult.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace pelmo::dmtp {

// One requester's wait for its answer. A later transition overwrites an earlier one: an
// answer that arrives after the time-out but before the waiter is destroyed still sets
// SetRunning and Data.
class WaitDataAsync : public std::enable_shared_from_this<WaitDataAsync> {
public:
    WaitDataAsync() = default;
    ~WaitDataAsync();
    WaitDataAsync(const WaitDataAsync&) = delete;
    WaitDataAsync& operator=(const WaitDataAsync&) = delete;

    WaitDataStatus Status() const { return status_.load(); }
    std::shared_ptr<IWaitResult> Data() const;
    bool IsDisposed() const;

    // Answers the status once the answer arrived, the time-out passed, or the waiter was
    // cancelled or disposed.
    asio::awaitable<WaitDataStatus> WaitAsync(std::chrono::milliseconds timeout);
    void Set(std::shared_ptr<IWaitResult> answer);
    void SetResult(std::shared_ptr<IWaitResult> value);
    void Cancel();
    // Back to Default with no data, the event closed and any cancellation binding released,
    // so that a recycled waiter can never be cancelled by an earlier requester's token.
    void Reset();
    // A token that can never be cancelled changes nothing; otherwise it replaces an earlier
    // binding.
    void SetCancellationToken(const CancellationToken& token);
    void Dispose();

private:
    void ReleaseBinding();

    std::atomic<WaitDataStatus> status_{WaitDataStatus::Default};
    mutable std::mutex lock_;
    std::shared_ptr<IWaitResult> data_;
    CancellationRegistration binding_;
    std::uint64_t generation_ = 0;
    bool disposed_ = false;
    AsyncEvent event_{true};
};

} // namespace pelmo::dmtp
