/*
 * Checks the loop that serves the single-instance pipe, using real sockets in a temporary folder.
 * After start it either listens, retries while another server holds the pipe, or gives up when the
 * process may not serve. Each line a client delivers goes to the one attached receiver, and then
 * the loop waits for the next connection. The tests follow these steps through the captured log,
 * so its exact wording matters here.
 */
#include "app/LogCapture.h"
#include "app/Platform/SingleInstance/PipeClientThread.h"

#include "Platform/SingleInstance/InstancePipeClient.h"
#include "Platform/SingleInstance/InstancePipeLoop.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/InstancePipeServer.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Pelmo::Platform::InstancePipeClient;
using Pelmo::Platform::InstancePipeLoop;
using Pelmo::Platform::InstancePipePath;
using Pelmo::Platform::InstancePipeServer;

namespace {

class InstancePipeLoopTest : public ::testing::Test {
protected:
    QString socketPath() const { return InstancePipePath::in(root_.path() + "/TirsaPelmo"); }

    std::unique_ptr<InstancePipeLoop> makeLoop(bool mayServe = true) {
        return std::make_unique<InstancePipeLoop>(InstancePipeLoop::Options{
            .socketPath = socketPath(), .retryDelay = std::chrono::milliseconds(20), .mayServe = [mayServe] {
                return mayServe;
            }});
    }

    // Moves on by one character after each hit, so overlapping matches would count separately.
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t found = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    QTemporaryDir root_;
    LogCapture log_;
};

} // namespace

TEST_F(InstancePipeLoopTest, PipeHeldByAnotherServerIsRetriedUntilItIsFree) {
    auto rival = std::make_unique<InstancePipeServer>(socketPath());
    ASSERT_TRUE(rival->listen());
    auto loop = makeLoop();
    loop->start();
    loop->start(); // a second dialog's start changes nothing

    // Three errors show that the loop keeps trying and doesn't stop after the first failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(log_.text(), "[error] Pipe error\n") >= 3; }, 5000));
    EXPECT_FALSE(loop->isListening());
    // Equal counts mean that each error carries this reason and no other.
    EXPECT_EQ(count(log_.text(), "Pipe error\nanother server holds the instance pipe\n"),
              count(log_.text(), "Pipe error"));

    rival.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loop->isListening(); }, 5000));
    // Exactly one server was created, although start was called twice and several attempts failed
    // before.
    EXPECT_EQ(count(log_.text(), "[info] create TirsaPelmo_Instance_Pipe server\n"), 1u);
}

TEST_F(InstancePipeLoopTest, LinesGoToTheAttachedReceiverOnly) {
    auto loop = makeLoop();
    QStringList first;
    QStringList second;
    QObject firstReceiver;
    auto secondReceiver = std::make_unique<QObject>();
    loop->attach(&firstReceiver, [&](const QString& line) { first << line; });
    loop->start();
    // Checked without waiting: with the pipe free, start is already listening when it returns.
    ASSERT_TRUE(loop->isListening());

    const auto send = [&](const QString& text) {
        // The log is emptied so that the wait message found below belongs to this delivery, not to
        // the one before.
        log_.clear();
        ASSERT_EQ(deliverWhileServing(socketPath(), text), InstancePipeClient::Delivery::Taken);
        ASSERT_TRUE(QTest::qWaitFor([&] { return log_.contains("wait for connection"); }, 5000));
        QTest::qWait(20);
    };
    send(QStringLiteral("one"));
    // The client is told Taken, but an empty line isn't passed on: the first receiver ends up with
    // "one" alone.
    send(QString()); // a start without arguments
    // Attaching replaces the earlier receiver; lines are not sent to both.
    loop->attach(secondReceiver.get(), [&](const QString& line) { second << line; });
    send(QStringLiteral("two"));
    loop->detach(&firstReceiver); // not the attached one: no effect
    send(QStringLiteral("three"));
    // Destroying the receiver detaches it. The line "four" is still taken from the client but
    // reaches nobody.
    secondReceiver.reset();
    send(QStringLiteral("four"));

    EXPECT_EQ(first, QStringList{QStringLiteral("one")});
    EXPECT_EQ(second, (QStringList{QStringLiteral("two"), QStringLiteral("three")}));
    // Only the last delivery is left in the log, and it holds no error although there was no
    // receiver.
    EXPECT_EQ(log_.text(), "[info] wait for connection to TirsaPelmo_Instance_Pipe\n");
}

TEST_F(InstancePipeLoopTest, ProcessWithoutTheSingleInstanceLockNeverServes) {
    auto loop = makeLoop(false);
    loop->start();
    // 50 ms is more than two retry delays, so a loop that kept trying would have been seen by now.
    QTest::qWait(50);
    EXPECT_FALSE(loop->isListening());
    EXPECT_EQ(InstancePipeClient(socketPath(), std::chrono::milliseconds(100)).deliverLine("x"),
              InstancePipeClient::Delivery::NoListener);
    // The whole log is this one warning: the refusal is final and is not repeated.
    EXPECT_EQ(log_.text(), "[warning] Not serving the instance pipe: this process does not hold the "
                           "single-instance lock\n");
}
