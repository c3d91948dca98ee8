/*
 * Supplies the loops' default clock, wait and executor.
 */
#include "dmtp/link/LoopTiming.h"

#include "dmtp/async/DmtpThreadPool.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace pelmo::dmtp {

namespace {

asio::awaitable<void> SleepOnTimer(std::chrono::milliseconds duration) {
    // The timer uses the awaiting coroutine's own executor, so the wait blocks no thread and
    // resumes there.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace

LoopTiming::LoopTiming()
    : UtcNow([] { return std::chrono::system_clock::now(); }), Sleep(SleepOnTimer),
      Executor(DmtpThreadPool::Executor()) {}

} // namespace pelmo::dmtp
