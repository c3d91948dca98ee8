#include "PelmoProcessFixture.h"

#include "Platform/SingleInstance/InstancePipePath.h"

#include <QElapsedTimer>

#include <iostream>

using Pelmo::Platform::InstancePipePath;

namespace {

class SecondStartTest : public PelmoProcessFixture {};

} // namespace

TEST_F(SecondStartTest, ForwardsItsArgumentsAsOneLineInOneConnectionAndExitsZero) {
    QProcess* first = start({});
    ASSERT_TRUE(waitForLog("Application starting up"));
    // The running instance serves the pipe only from a WeChat sign-in on; the test serves it.
    RecordingPipe pipe(InstancePipePath::in(runtimeFolder()));
    ASSERT_TRUE(pipe.listening());

    const struct {
        QStringList arguments;
        QByteArray written;
    } cases[] = {
        {{"a", "b", "c"}, "a\nb\nc\n"},
        {{}, "\n"},
        {{"pelmo://login?code=SECRET&state=S"}, "pelmo://login?code=SECRET&state=S\n"},
        {{"汀岚栖禾"}, "汀岚栖禾\n"},
    };
    std::size_t connections = 0;
    for (const auto& c : cases) {
        QProcess* second = start(c.arguments);
        ASSERT_TRUE(waitForExit(second));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        ASSERT_TRUE(pipe.waitForConnections(++connections));
        EXPECT_EQ(pipe.received().back(), c.written) << c.arguments.join(' ').toStdString();
    }
    EXPECT_EQ(pipe.received().size(), std::size(cases));

    const QString text = log();
    // One line each, the line ends escaped: an argument cannot forge a line of its own.
    EXPECT_TRUE(text.contains("[INF] args write to pipe = a\\nb\\nc\n"));
    EXPECT_TRUE(text.contains("[INF] args write to pipe = pelmo://login\n"));
    EXPECT_FALSE(text.contains("SECRET"));
    EXPECT_EQ(text.count("Application starting up"), 1);

    // The first instance holds the day's file, so the later starts wrote the next numbered one.
    for (const QString& name : logFiles()) {
        const QString content = logFile(name);
        if (content.contains("Application starting up")) {
            EXPECT_FALSE(content.contains("args write to pipe")) << name.toStdString();
        }
    }

    terminate(first);
    EXPECT_TRUE(log().contains("[INF] Application is shutting down\n"));
}

TEST_F(SecondStartTest, WithoutAListenerExitsZeroAndLogsNothingAboutThePipe) {
    QProcess* first = start({});
    ASSERT_TRUE(waitForLog("Application starting up"));

    QElapsedTimer elapsed;
    elapsed.start();
    QProcess* second = start({"pelmo://login?code=A&state=S"});
    ASSERT_TRUE(second->waitForFinished(15000));
    std::cout << "second start without a listener ended after " << elapsed.elapsed() << " ms\n";
    // The pipe's connect time-out is 1000 ms; the rest is room for a loaded machine. A start
    // that waited on the pipe without a bound would pass the 15 s above but not this.
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    const QString text = log();
    EXPECT_FALSE(text.contains("pipe", Qt::CaseInsensitive));
    EXPECT_FALSE(text.contains("[ERR]")) << text.toStdString();
    EXPECT_EQ(text.count("Application starting up"), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(SecondStartTest, AfterTheFirstInstanceIsKilledTheNextStartIsTheFirst) {
    QProcess* first = start({});
    ASSERT_TRUE(waitForLog("Application starting up"));
    first->kill(); // SIGKILL: no clean-up runs, only the kernel frees the lock
    ASSERT_TRUE(first->waitForFinished(10000));

    QProcess* next = start({"x"});
    ASSERT_TRUE(waitForLog("Application starting up", 2));
    EXPECT_EQ(next->state(), QProcess::Running);
    EXPECT_FALSE(log().contains("args write to pipe"));
    terminate(next);
}
