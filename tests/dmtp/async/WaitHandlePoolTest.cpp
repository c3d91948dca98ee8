/*
 * Checks how requests are paired with their answers. GetWaitDataAsync stamps a request with the
 * next sign and returns a waiter, SetRun hands an answer to the waiter registered under the same
 * sign, and Destroy frees the sign and lets the waiter be used again. The tests follow a waiter
 * through answer, time-out, cancellation and disposal, and check that nothing from one use leaks
 * into the next.
 */
#include "dmtp/async/WaitHandlePool.h"
#include "dmtp/async/Cancellation.h"
#include "dmtp/codec/json/DmtpJsonBodies.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

namespace pelmo::dmtp {
namespace {

using namespace std::chrono_literals;

// Runs one wait to its end on the shared context; the restart is needed because an earlier wait
// may have left that context stopped.
WaitDataStatus Wait(asio::io_context& context, const std::shared_ptr<WaitDataAsync>& waiter,
                    std::chrono::milliseconds timeout) {
    auto future = asio::co_spawn(context, waiter->WaitAsync(timeout), asio::use_future);
    context.restart();
    context.run();
    return future.get();
}

std::shared_ptr<WaitPing> PingWithSign(std::int32_t sign) {
    auto ping = std::make_shared<WaitPing>();
    ping->Sign = sign;
    return ping;
}

TEST(WaitHandlePoolTest, SignsCountAndWrap) {
    WaitHandlePool pool;
    for (int expected : {0, 1, 2}) {
        auto request = std::make_shared<WaitPing>();
        pool.GetWaitDataAsync(request);
        EXPECT_EQ(request->Sign, expected);
    }
    // The value set here is the next sign to be given out, one below the 32-bit maximum of
    // 2147483647. The request after it wraps round to 0.
    pool.SetCurrentSign(2147483646);
    auto high = std::make_shared<WaitPing>();
    pool.GetWaitDataAsync(high);
    EXPECT_EQ(high->Sign, 2147483646);
    auto wrapped = std::make_shared<WaitPing>();
    EXPECT_THROW(pool.GetWaitDataAsync(wrapped), DuplicateKey); // 0 is still registered
    pool.Destroy(0);
    // Repeats the wrap with the counter put back and both signs free: high takes 2147483646 once
    // more and wrapped now gets 0 without a clash.
    pool.SetCurrentSign(2147483646);
    pool.Destroy(2147483646);
    pool.GetWaitDataAsync(high);
    pool.GetWaitDataAsync(wrapped);
    EXPECT_EQ(wrapped->Sign, 0);
}

TEST(WaitHandlePoolTest, AnswersTimeOutsAndUnknownSigns) {
    asio::io_context context;
    WaitHandlePool pool;
    auto request = std::make_shared<WaitPing>();
    auto waiter = pool.GetWaitDataAsync(request);
    auto answer = PingWithSign(request->Sign);
    answer->Status = 1;
    EXPECT_TRUE(pool.SetRun(answer)); // the answer before the wait
    EXPECT_EQ(Wait(context, waiter, 1h), WaitDataStatus::SetRunning);
    EXPECT_EQ(waiter->Data(), answer);

    EXPECT_FALSE(pool.SetRun(PingWithSign(999)));

    // This request gets sign 1, because the first one still holds 0; the pings with sign 1 below
    // are answers to it.
    auto late = pool.GetWaitDataAsync(std::make_shared<WaitPing>());
    EXPECT_EQ(Wait(context, late, 20ms), WaitDataStatus::Overtime);
    // An answer after the time-out but before Destroy still overwrites the status.
    EXPECT_TRUE(pool.SetRun(PingWithSign(1)));
    EXPECT_EQ(late->Status(), WaitDataStatus::SetRunning);
    pool.Destroy(1);
    EXPECT_FALSE(pool.SetRun(PingWithSign(1)));
}

TEST(WaitHandlePoolTest, AnAnswerOfAnotherTypeIsNotDelivered) {
    asio::io_context context;
    WaitHandlePool pool;
    auto request = std::make_shared<WaitSetId>();
    auto waiter = pool.GetWaitDataAsync(request);
    // The sign matches but a WaitPing cannot answer a WaitSetId, so the waiter stays untouched and
    // still holds its own request.
    EXPECT_FALSE(pool.SetRun(PingWithSign(request->Sign)));
    EXPECT_EQ(waiter->Status(), WaitDataStatus::Default);
    EXPECT_EQ(waiter->Data(), request);
}

TEST(WaitHandlePoolTest, CancelAllAndTokens) {
    asio::io_context context;
    WaitHandlePool pool;
    auto a = pool.GetWaitDataAsync(std::make_shared<WaitPing>());
    auto b = pool.GetWaitDataAsync(std::make_shared<WaitPing>());
    std::vector<WaitDataStatus> results;
    for (const auto& waiter : {a, b}) {
        // The lambda copies the waiter, since the coroutine resumes in run(), long after the loop
        // variable is gone.
        asio::co_spawn(
            context,
            [&results, waiter]() -> asio::awaitable<void> {
                results.push_back(co_await waiter->WaitAsync(1h));
            },
            asio::detached);
    }
    context.poll();
    pool.CancelAll();
    context.run();
    EXPECT_EQ(results, (std::vector{WaitDataStatus::Canceled, WaitDataStatus::Canceled}));
    pool.Destroy(0);
    pool.Destroy(1);

    // Recycled: the same object comes back, reset, holding the new request.
    auto request = std::make_shared<WaitPing>();
    auto recycled = pool.GetWaitDataAsync(request);
    EXPECT_TRUE(recycled == a || recycled == b);
    EXPECT_EQ(recycled->Status(), WaitDataStatus::Default);
    EXPECT_EQ(recycled->Data(), request);

    CancellationSource source;
    recycled->SetCancellationToken(source.Token());
    // An empty token must not replace the one bound just before, or the Cancel below would wake
    // nobody.
    recycled->SetCancellationToken(CancellationToken::None()); // changes nothing
    WaitDataStatus tokenResult{};
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { tokenResult = co_await recycled->WaitAsync(1h); },
        asio::detached);
    context.restart();
    context.poll();
    source.Cancel();
    context.run();
    EXPECT_EQ(tokenResult, WaitDataStatus::Canceled);

    // After Destroy the old token's binding is gone: the next requester is not cancelled by it.
    WaitHandlePool single;
    auto first = single.GetWaitDataAsync(std::make_shared<WaitPing>());
    CancellationSource old;
    first->SetCancellationToken(old.Token());
    single.Destroy(0);
    auto next = single.GetWaitDataAsync(std::make_shared<WaitPing>());
    // The check that follows only means something if the pool returned the very object that the
    // old token was bound to.
    ASSERT_EQ(next, first);
    old.Cancel();
    EXPECT_EQ(next->Status(), WaitDataStatus::Default);
}

TEST(WaitHandlePoolTest, DisposalWakesWithDisposedAndIsNotRecycled) {
    asio::io_context context;
    WaitHandlePool pool;
    auto waiter = pool.GetWaitDataAsync(std::make_shared<WaitPing>());
    WaitDataStatus result{};
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { result = co_await waiter->WaitAsync(1h); }, asio::detached);
    context.poll();
    waiter->Dispose();
    context.run();
    EXPECT_EQ(result, WaitDataStatus::Disposed);
    pool.Destroy(0);
    // The test still holds the disposed waiter, so a new object cannot turn up at its address and
    // the comparison of pointers is reliable.
    EXPECT_NE(pool.GetWaitDataAsync(std::make_shared<WaitPing>()), waiter);

    pool.Dispose();
    EXPECT_THROW(pool.GetWaitDataAsync(std::make_shared<WaitPing>()), ObjectDisposed);
}

} // namespace
} // namespace pelmo::dmtp
