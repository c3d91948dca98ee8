#pragma once

#include "dmtp/async/detail/WaitDeadlineTimer.h"

#include <asio/any_io_executor.hpp>
#include <asio/execution_context.hpp>

#include <memory>
#include <mutex>

namespace pelmo::dmtp::detail {

// Gives every execution context one WaitDeadlineTimer, made on first use and closed when the
// context shuts down. Waiters hold the timer itself, never the service, so a waiter that
// outlives its context still finds a (closed) timer.
class WaitDeadlineService final : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit WaitDeadlineService(asio::execution_context& context);

    // The timer of the context `executor` runs on.
    static std::shared_ptr<WaitDeadlineTimer> For(const asio::any_io_executor& executor);

private:
    void shutdown() override;
    std::shared_ptr<WaitDeadlineTimer> Timer(const asio::any_io_executor& executor);

    std::mutex mutex_;
    std::shared_ptr<WaitDeadlineTimer> timer_;
    bool shutDown_ = false;
};

} // namespace pelmo::dmtp::detail
