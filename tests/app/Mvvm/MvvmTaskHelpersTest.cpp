/*
 * Tests two ways of starting work without waiting for it: a detached coroutine and a call posted
 * to a context object's thread. Neither leaves a caller to receive an exception, so errors must
 * appear in the log. The tests turn the event loop themselves, since delayed and posted work
 * depends on it.
 */
#include "Mvvm/FireAndForget.h"
#include "Mvvm/PostToUi.h"

#include "app/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace Pelmo::Mvvm;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` holds; fails after a generous bound instead of hanging.
template <typename Predicate> bool spinUntil(Predicate done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more after the loop, so a condition met in the last pass still counts as success.
    return done();
}

// The flag is held by reference across the suspension, so the caller's variable must outlive the
// task.
QCoro::Task<int> failLater(bool& started) {
    started = true;
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("lost reply");
}

QCoro::Task<> finishLater(bool& finished) {
    co_await QCoro::sleepFor(1ms);
    finished = true;
}

} // namespace

TEST(MvvmFireAndForget, LogsTheExceptionOfATaskNobodyAwaits) {
    LogCapture log;
    bool started = false, finished = false;
    fireAndForget(failLater(started), "refresh");
    fireAndForget(finishLater(finished), "quiet");
    EXPECT_TRUE(started); // QCoro tasks start at once

    // Waiting for both tasks gives meaning to the later check that "quiet" is absent: that task
    // has run to its end by then.
    ASSERT_TRUE(spinUntil([&] { return finished && log.contains("Unobserved"); }));
    EXPECT_TRUE(log.contains("[error] Unobserved task exception\nstd::runtime_error: lost reply"));
    EXPECT_TRUE(log.contains("Task refresh failed"));
    EXPECT_FALSE(log.contains("quiet"));
}

TEST(MvvmPostToUi, RunsOnTheContextsThreadAndLogsInsteadOfThrowing) {
    LogCapture log;
    QObject context;
    std::atomic<bool> ran = false;
    Qt::HANDLE ranOn = nullptr;

    std::thread pool([&] {
        postToUi(&context, [&] {
            ranOn = QThread::currentThreadId();
            ran = true;
        });
        postToUi(&context, [] { throw std::runtime_error("handler broke"); });
    });
    // After the join both calls have been posted, but this thread has not turned its event loop
    // yet, so ran must still be false.
    pool.join();
    EXPECT_FALSE(ran); // queued, not run on the pool thread

    ASSERT_TRUE(spinUntil([&] { return ran && log.contains("handler broke"); }));
    EXPECT_EQ(ranOn, QThread::currentThreadId());
    EXPECT_TRUE(log.contains("[error] Posted call failed\nstd::runtime_error: handler broke"));
}

TEST(MvvmPostToUi, DroppedWhenTheContextIsGoneBeforeDelivery) {
    bool ran = false;
    auto* context = new QObject;
    postToUi(context, [&] { ran = true; });
    // A null context drops the call quietly as well.
    postToUi(nullptr, [&] { ran = true; });
    // Qt discards events still queued for an object when it is destroyed. Both flushes below would
    // run the call if it had survived.
    delete context;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}
