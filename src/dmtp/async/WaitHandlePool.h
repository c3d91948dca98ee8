#pragma once

#include "dmtp/async/WaitDataAsync.h"
#include "dmtp/codec/packages/IWaitResult.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace pelmo::dmtp {

// Hands out correlation numbers (Sign) and keeps, per Sign, the waiter of the request.
// A requester registers, optionally binds a token, sends, waits, reads the answer and
// always destroys its waiter. Destroyed waiters are recycled.
class WaitHandlePool {
public:
    static constexpr std::int32_t MinSign = 0;
    static constexpr std::int32_t MaxSign = std::numeric_limits<std::int32_t>::max();

    WaitHandlePool() = default;
    ~WaitHandlePool();
    WaitHandlePool(const WaitHandlePool&) = delete;
    WaitHandlePool& operator=(const WaitHandlePool&) = delete;

    std::int32_t CurrentSign() const;
    void SetCurrentSign(std::int32_t sign);

    // Registers the request (with a fresh Sign when asked). A Sign already registered fails
    // with DuplicateKey and registers nothing.
    std::shared_ptr<WaitDataAsync> GetWaitDataAsync(std::shared_ptr<IWaitResult> request,
                                                    bool assignSign = true);
    // Wakes the waiter of the answer's Sign. An answer of another type than the waiting
    // request is not delivered: it answers false, as for an unknown Sign.
    bool SetRun(std::shared_ptr<IWaitResult> answer);
    void Destroy(std::int32_t sign);
    void CancelAll();
    // Disposes every waiter, registered or recycled; later registrations fail.
    void Dispose();

private:
    mutable std::mutex lock_;
    std::unordered_map<std::int32_t, std::shared_ptr<WaitDataAsync>> waiters_;
    std::deque<std::shared_ptr<WaitDataAsync>> recycled_;
    std::int32_t currentSign_ = MinSign;
    bool disposed_ = false;
};

} // namespace pelmo::dmtp
