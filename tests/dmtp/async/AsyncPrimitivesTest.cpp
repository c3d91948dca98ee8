/*
 * Exercises the awaitable event, semaphore, cancellation token and time-out wrapper by running
 * small coroutines on a context local to the test. A single wait goes through RunToEnd, which
 * drives the context until no work is left and hands back the result or the exception. Tests that
 * need somebody already waiting spawn the waiter first, let it suspend, and then signal. Limits of
 * an hour mark waits that something else must end, while those of a few milliseconds are meant to
 * expire.
 */
#include "dmtp/async/AsyncEvent.h"
#include "dmtp/async/AsyncSemaphore.h"
#include "dmtp/async/Cancellation.h"
#include "dmtp/async/Timeout.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace pelmo::dmtp {
namespace {

using namespace std::chrono_literals;

// Runs the coroutine to completion on a fresh io_context and returns its value.
template <typename T> T RunToEnd(asio::io_context& context, asio::awaitable<T> operation) {
    auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
    // A context that ran out of work stays stopped and its next run() returns at once. Without the
    // restart, a second call on the same context would block in get() on a coroutine that never
    // ran.
    context.restart();
    context.run();
    return future.get();
}

asio::awaitable<void> After(std::chrono::milliseconds delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(AsyncEventTest, AutoResetWakesOneWaiterAndRemembersASetWithNobodyWaiting) {
    asio::io_context context;
    AsyncEvent event(true);
    event.Set();
    EXPECT_EQ(RunToEnd(context, event.WaitAsync(1h)), AsyncWaitResult::Signaled);
    EXPECT_FALSE(event.IsSet()); // consumed by the wait

    std::vector<AsyncWaitResult> results;
    auto waiter = [&]() -> asio::awaitable<void> { results.push_back(co_await event.WaitAsync(50ms)); };
    asio::co_spawn(context, waiter, asio::detached);
    asio::co_spawn(context, waiter, asio::detached);
    // The 1 ms delay lets both waiters queue up before the single Set. One takes the signal and
    // finishes first; the other ends at its own 50 ms limit, so results holds Signaled and then
    // TimedOut.
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            co_await After(1ms);
            event.Set();
        },
        asio::detached);
    context.restart();
    context.run();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], AsyncWaitResult::Signaled);
    EXPECT_EQ(results[1], AsyncWaitResult::TimedOut);
}

TEST(AsyncEventTest, ManualResetWakesAllAndStaysSetUntilReset) {
    asio::io_context context;
    AsyncEvent event(false);
    int woken = 0;
    auto waiter = [&]() -> asio::awaitable<void> {
        if (co_await event.WaitAsync() == AsyncWaitResult::Signaled) {
            ++woken;
        }
    };
    for (int i = 0; i < 3; ++i) {
        asio::co_spawn(context, waiter, asio::detached);
    }
    // Takes all three coroutines up to their wait, so that Set finds them queued. Suspended
    // coroutines still count as work, which is why the run() below needs no restart.
    context.poll();
    event.Set();
    context.run();
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(RunToEnd(context, event.WaitAsync(1h)), AsyncWaitResult::Signaled);
    event.Reset();
    EXPECT_EQ(RunToEnd(context, event.WaitAsync(1ms)), AsyncWaitResult::TimedOut);
}

TEST(AsyncEventTest, DisposeWakesWaitersAndCancellationSlotsAreHonoured) {
    asio::io_context context;
    AsyncEvent event(true);
    AsyncWaitResult result{};
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { result = co_await event.WaitAsync(); }, asio::detached);
    context.poll();
    event.Dispose();
    context.run();
    EXPECT_EQ(result, AsyncWaitResult::Disposed);
    EXPECT_EQ(RunToEnd(context, event.WaitAsync(1h)), AsyncWaitResult::Disposed);

    // Raced with `||`, the losing wait is cancelled through its slot and leaves the queue.
    AsyncEvent other(true);
    EXPECT_THROW(RunToEnd(context, WithTimeout(other.WaitAsync(), 5ms)), TimeoutError);
    // Had the timed-out wait stayed queued, it would swallow this signal and leave none for the
    // wait below.
    other.Set();
    EXPECT_EQ(RunToEnd(context, other.WaitAsync(1h)), AsyncWaitResult::Signaled);
}

TEST(AsyncEventTest, SignalsAcrossPoolThreadsAreNeverLost) {
    asio::thread_pool pool(4);
    AsyncEvent event(true);
    constexpr int kRounds = 200;
    std::atomic<int> signaled{0};
    auto consumer = [&]() -> asio::awaitable<void> {
        for (int i = 0; i < kRounds; ++i) {
            if (co_await event.WaitAsync(10s) == AsyncWaitResult::Signaled) {
                ++signaled;
            }
        }
    };
    auto done = asio::co_spawn(pool, consumer, asio::use_future);
    for (int i = 0; i < kRounds; ++i) {
        asio::post(pool, [&] { event.Set(); });
        // An auto-reset event keeps one pending set: pace the producer by the consumer.
        while (signaled.load() < i + 1 && done.wait_for(0s) != std::future_status::ready) {
            // The check of done lets this loop end when the consumer finishes with rounds missing,
            // so a lost signal fails the count below instead of spinning here forever.
            std::this_thread::yield();
        }
    }
    done.get();
    EXPECT_EQ(signaled.load(), kRounds);
    pool.join();
}

TEST(AsyncSemaphoreTest, PermitsTimeOutAndHandOver) {
    asio::io_context context;
    AsyncSemaphore gate(1, 1);
    EXPECT_TRUE(RunToEnd(context, gate.WaitAsync(1h)));
    EXPECT_EQ(gate.CurrentCount(), 0);
    EXPECT_FALSE(RunToEnd(context, gate.WaitAsync(2ms)));

    bool entered = false;
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { entered = co_await gate.WaitAsync(1h); }, asio::detached);
    context.restart();
    context.poll();
    gate.Release(); // handed straight to the waiter
    context.run();
    EXPECT_TRUE(entered);
    // The permit passed to the waiter, so the count is 0 again. The next Release finds nobody
    // waiting and raises it to 1; one more would exceed the maximum of 1 and throws.
    EXPECT_EQ(gate.CurrentCount(), 0);
    gate.Release();
    EXPECT_EQ(gate.CurrentCount(), 1);
    EXPECT_THROW(gate.Release(), ArgumentOutOfRange);

    AsyncSemaphore closed(0, 1);
    closed.Dispose();
    EXPECT_THROW(RunToEnd(context, closed.WaitAsync(1h)), ObjectDisposed);
}

TEST(CancellationTokenTest, CallbacksRunOnceAndRegistrationsUnregister) {
    CancellationSource source;
    auto token = source.Token();
    EXPECT_TRUE(token.CanBeCanceled());
    EXPECT_FALSE(CancellationToken::None().CanBeCanceled());
    int first = 0;
    int second = 0;
    // The registration has to be kept in a variable: its destructor takes the callback out again,
    // as the dropped one below shows.
    auto keep = token.Register([&] { ++first; });
    {
        auto dropped = token.Register([&] { ++second; });
    }
    auto throwing = token.Register([] { throw std::runtime_error("ignored"); });
    source.Cancel();
    source.Cancel();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(token.IsCancellationRequested());
    EXPECT_THROW(token.ThrowIfCancellationRequested(), OperationCanceled);
    int late = 0;
    auto registration = token.Register([&] { ++late; });
    EXPECT_EQ(late, 1); // already cancelled: runs at once
}

TEST(TimeoutTest, ValueOrTimeoutError) {
    asio::io_context context;
    auto quick = []() -> asio::awaitable<int> { co_return 42; };
    // RunToEnd returns only when the context has no work left. The loser of each race, be it the
    // timer or the operation, must therefore be cancelled, or these checks would last an hour.
    EXPECT_EQ(RunToEnd(context, WithTimeout(quick(), 1h)), 42);
    EXPECT_THROW(RunToEnd(context, WithTimeout(After(1h), 1ms)), TimeoutError);
    RunToEnd(context, WithTimeout(After(1ms), 1h));
}

TEST(TimeoutTest, AFailingOperationEndsTheWaitWithItsOwnError) {
    asio::io_context context;
    auto failing = []() -> asio::awaitable<int> {
        // The co_return after the throw makes this lambda a coroutine. Without it the exception
        // would leave the call itself, before WithTimeout had an operation to watch.
        throw std::runtime_error("refused");
        co_return 0;
    };
    auto failingVoid = []() -> asio::awaitable<void> {
        co_await After(1ms);
        throw std::runtime_error("refused");
    };
    // Had the failure waited for the timer, these would end in TimeoutError instead.
    EXPECT_THROW(RunToEnd(context, WithTimeout(failing(), 200ms)), std::runtime_error);
    EXPECT_THROW(RunToEnd(context, WithTimeout(failingVoid(), 200ms)), std::runtime_error);
}

} // namespace
} // namespace pelmo::dmtp
