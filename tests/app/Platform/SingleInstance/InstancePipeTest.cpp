/*
 * These tests run a real local-socket server on the test's own event loop and check which lines
 * reach it from the application's client, from raw sockets and from SendUrlToRunningInstance. The
 * blocking client works on a second thread through runWhileServing, while a QSignalSpy collects
 * the server's signals on this one. A spy has to exist before the bytes are sent, because it
 * records only later emissions. A line may arrive before or after the client returns, so the tests
 * look into the spy first and wait only when it is empty.
 */
#include "app/LogCapture.h"
#include "app/Platform/SingleInstance/PipeClientThread.h"

#include "Core/Program.h"
#include "Platform/SingleInstance/InstancePipeClient.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/InstancePipeServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Pelmo::Platform::InstancePipeClient;
using Pelmo::Platform::InstancePipePath;
using Pelmo::Platform::InstancePipeServer;
using Delivery = Pelmo::Platform::InstancePipeClient::Delivery;

namespace {

// Each test gets its own temporary root, so no socket file is shared between tests or with a
// running program.
class InstancePipeTest : public ::testing::Test {
protected:
    // The TirsaPelmo folder is not created here. A listening server makes it, and a test that
    // binds the path by hand has to provide it first.
    QString socketPath() const { return InstancePipePath::in(root_.path() + "/TirsaPelmo"); }

    Delivery deliver(const QString& text) const {
        // Path and text are captured by value because the lambda runs on another thread;
        // socketPath() itself is still evaluated on this one.
        return runWhileServing(
            [path = socketPath(), text] { return InstancePipeClient(path).deliverLine(text); });
    }

    // Writes raw bytes as a foreign client would and waits until the server is done with it.
    void sendRaw(const QByteArray& bytes, bool disconnect = true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // A fatal assertion in a helper ends only the helper: the calling test goes on with its
        // next line.
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        // write() only fills a buffer. Flushing it here hands the bytes to the system before the
        // socket goes out of scope.
        socket.waitForBytesWritten(1000);
        // After a disconnect the server reads the bytes later, when the caller waits on its spy.
        // Without one, the server must end the connection itself, and qWaitFor keeps the shared
        // event loop turning so that it can.
        if (disconnect)
            socket.disconnectFromServer();
        else
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
    }

    QTemporaryDir root_;
};

} // namespace

TEST_F(InstancePipeTest, ClientLineReachesTheServerAsItsFirstLine) {
    InstancePipeServer server(socketPath());
    ASSERT_TRUE(server.listen());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    // Only the text before the first line feed arrives, so "a\nb\nc" gives "a". An empty text
    // still produces one signal with an empty line, and the last case shows that non-ASCII text
    // survives the trip.
    const struct {
        QString sent;
        QString received;
    } cases[] = {
        {"pelmo://login?code=A1&state=B2", "pelmo://login?code=A1&state=B2"},
        {"a\nb\nc", "a"},
        {"", ""},
        {"汀岚栖禾", "汀岚栖禾"},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_EQ(deliver(c.sent), Delivery::Taken);
        // Waiting without the check could fail although the line came: wait() looks for a further
        // signal, and the line may have been recorded while deliver() was still running.
        ASSERT_TRUE(!lines.isEmpty() || lines.wait(5000)) << c.sent.toStdString();
        EXPECT_EQ(lines.front().front().toString(), c.received);
    }
}

TEST_F(InstancePipeTest, ServerReadsForeignLineEndsAndBoundsWhatItKeeps) {
    InstancePipeServer server(socketPath());
    ASSERT_TRUE(server.listen());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    // The UTF-8 byte order mark and the carriage return are both dropped. "second" must not be
    // reported: it would turn up as the next line taken from the spy. The text behind \xBF must
    // not begin with a hex digit, or the compiler would read it as part of the escape.
    sendRaw("\xEF\xBB\xBFpelmo://login?x=1\r\nsecond\n");
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.takeFirst().front().toString(), "pelmo://login?x=1");

    sendRaw("no line end"); // the client's end counts as the line's end
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.takeFirst().front().toString(), "no line end");

    // One byte over the limit: the server closes the connection without reporting a line, which is
    // why the client waits here instead of disconnecting.
    sendRaw(QByteArray(InstancePipeServer::kMaxLineBytes + 1, 'x') + "\n", false);
    // Exactly kMaxLineBytes is still accepted. As this is the only line left in the spy
    // afterwards, the oversized one before it was dropped whole rather than cut short.
    sendRaw(QByteArray(InstancePipeServer::kMaxLineBytes, 'y') + "\n");
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.takeFirst().front().toString(), QString(InstancePipeServer::kMaxLineBytes, 'y'));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(InstancePipeTest, SilentClientIsDroppedAfterTheIdleTimeout) {
    InstancePipeServer server(socketPath());
    server.setIdleTimeout(std::chrono::milliseconds(50));
    ASSERT_TRUE(server.listen());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    QLocalSocket silent;
    silent.connectToServer(socketPath());
    ASSERT_TRUE(silent.waitForConnected(1000));
    // The client sends nothing and never disconnects, so only the server's 50 ms idle timeout can
    // bring this state about. The 5 seconds are just the upper bound of the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(InstancePipeTest, ReplacesAStaleSocketButNotALiveServer) {
    // A socket file left behind by an instance that was killed.
    {
        // This server exists only to create the folder. It must be gone before the bind below,
        // which would fail if a socket file were still at the path.
        InstancePipeServer directoryMaker(socketPath());
        ASSERT_TRUE(directoryMaker.listen());
    }
    const QByteArray path = QFile::encodeName(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct was zeroed, so the bytes behind the copied path terminate it.
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // bind() creates the socket file and close() does not remove it. What stays is a file nobody
    // listens on, the same state a killed process leaves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketPath()));

    InstancePipeServer server(socketPath());
    QString error;
    // The leftover file does not count as a running instance: listen() takes over its path.
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();

    // Here the path has a live listener, so the second server has to fail with a reason. The
    // delivery that follows shows that the failed attempt did not take the socket file away from
    // the first server.
    InstancePipeServer rival(socketPath());
    EXPECT_FALSE(rival.listen(&error));
    EXPECT_FALSE(error.isEmpty());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);
    EXPECT_EQ(deliver("still mine"), Delivery::Taken);
    ASSERT_TRUE(!lines.isEmpty() || lines.wait(5000));
    EXPECT_EQ(lines.front().front().toString(), "still mine");
}

TEST_F(InstancePipeTest, ClientGivesUpWithinItsTimeoutOnAListenerThatNeverAccepts) {
    // A listener whose backlog is full: a connect neither succeeds nor fails, it waits.
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/TirsaPelmo"));
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // On Linux a backlog of 0 still holds one pending connection. The connect below fills that
    // place, so the next client finds the queue full.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Non-blocking, so that a queue which is already full fails the assertion at once instead of
    // hanging the test.
    const int queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    QElapsedTimer elapsed;
    elapsed.start();
    // A listener that never accepts gives the same result as no listener at all. No server runs on
    // this thread, so the call may block it directly.
    EXPECT_EQ(InstancePipeClient(socketPath(), std::chrono::milliseconds(200)).deliverLine("x"),
              Delivery::NoListener);
    const qint64 waited = elapsed.elapsed();
    // The lower bound lies under the 200 ms time-out to leave room for timer inaccuracy.
    EXPECT_GE(waited, 150);  // it did wait for the listener...
    EXPECT_LT(waited, 5000); // ...and gave up near its time-out, with room for a loaded machine
    ::close(queued);
    ::close(listener);
}

TEST_F(InstancePipeTest, SendUrlToRunningInstanceLogsTheTextWithoutItsQueryAndEscaped) {
    LogCapture log;
    InstancePipeServer server(socketPath());
    ASSERT_TRUE(server.listen());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    // The server needs this thread's event loop to answer, so the call goes through
    // runWhileServing like the plain client's.
    const auto send = [this](const QString& text) {
        return runWhileServing([text, path = socketPath()] {
            return Pelmo::Program::SendUrlToRunningInstance(text, path, std::chrono::milliseconds(1000));
        });
    };
    EXPECT_TRUE(send("pelmo://login?code=SECRET&state=S"));
    ASSERT_TRUE(!lines.isEmpty() || lines.wait(5000));
    // The server receives the whole address. Only the log entry is cut at the question mark, which
    // keeps the code and state values out of it.
    EXPECT_EQ(lines.front().front().toString(), "pelmo://login?code=SECRET&state=S");
    EXPECT_EQ(log.text(), "[info] args write to pipe = pelmo://login\n");

    // Arguments come from whoever starts the program: a line end in them forges no line.
    log.clear();
    // Everything from the question mark on is cut, including the last line feed and "w". In the
    // rest, line feed, tab and carriage return become the visible pairs \n, \t and \r, so the
    // entry stays a single line.
    EXPECT_TRUE(send("x\n2026-01-01 00:00:00.000 +00:00 [ERR] forged\ty\r?code=z\nw"));
    EXPECT_EQ(log.text(),
              "[info] args write to pipe = x\\n2026-01-01 00:00:00.000 +00:00 [ERR] forged\\ty\\r\n");
}

TEST_F(InstancePipeTest, AServerAtItsConnectionCapRefusesLoudlyAndTheWriterKnows) {
    LogCapture log;
    InstancePipeServer server(socketPath());
    server.setIdleTimeout(std::chrono::minutes(1)); // the held connections stay until released
    ASSERT_TRUE(server.listen());
    QSignalSpy accepted(&server, &InstancePipeServer::connectionAccepted);
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    std::vector<std::unique_ptr<QLocalSocket>> held;
    for (int i = 0; i < InstancePipeServer::kMaxOpenConnections; ++i) {
        held.push_back(std::make_unique<QLocalSocket>());
        held.back()->connectToServer(socketPath());
        // A connected client may still be waiting in the system's queue, so this does not yet
        // prove that the server has accepted it.
        ASSERT_TRUE(held.back()->waitForConnected(1000));
    }
    // Only once the server has accepted every held connection is the next one certain to exceed
    // the cap.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return accepted.size() == InstancePipeServer::kMaxOpenConnections; }, 5000));

    // NotTaken differs from NoListener: somebody answered at the path but did not take the line.
    EXPECT_EQ(deliver("pelmo://login?code=A&state=S"), Delivery::NotTaken);
    EXPECT_FALSE(runWhileServing([path = socketPath()] {
        return Pelmo::Program::SendUrlToRunningInstance("pelmo://login?code=B&state=S", path,
                                                        std::chrono::milliseconds(1000));
    }));
    // Handles what is still pending on this thread, so that a line wrongly accepted would be in
    // the spy before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lines.isEmpty());
    const std::string text = log.text();
    // One warning for each of the two refused attempts. The 8 is written out in the expected text
    // and has to follow kMaxOpenConnections when that changes.
    EXPECT_EQ(QString::fromStdString(text).count(
                  "[warning] Instance pipe refused a connection: 8 connections are open\n"),
              2)
        << text;
    EXPECT_NE(text.find("[warning] args not taken by the running instance = pelmo://login\n"),
              std::string::npos);
    EXPECT_EQ(text.find("args write to pipe"), std::string::npos);
    // Neither the refusal nor the warning may carry any part of the query.
    EXPECT_EQ(text.find("code="), std::string::npos);

    // One place frees (a held client finally sends its line): the next line is taken again.
    held.front()->write("released\n");
    ASSERT_TRUE(held.front()->waitForBytesWritten(1000));
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.front().front().toString(), "released");
    lines.clear();
    // The other held connections are still open, so this delivery depends on the place that
    // "released" gave back.
    EXPECT_EQ(deliver("after"), Delivery::Taken);
    ASSERT_TRUE(!lines.isEmpty() || lines.wait(5000));
    EXPECT_EQ(lines.front().front().toString(), "after");
}

TEST_F(InstancePipeTest, SendUrlToRunningInstanceFailsSilentlyWithoutAListener) {
    LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    // No server was started, so not even the socket's folder exists.
    EXPECT_FALSE(Pelmo::Program::SendUrlToRunningInstance("pelmo://login?code=A", socketPath(),
                                                          std::chrono::milliseconds(1000)));
    EXPECT_EQ(InstancePipeClient(socketPath()).deliverLine("x"), Delivery::NoListener);
    // Each attempt is bounded by its 1000 ms connect time-out; the rest is room for a loaded machine.
    EXPECT_LT(elapsed.elapsed(), 5000);
    // A missing listener leaves the log empty, unlike a refusal at the connection cap, which is
    // logged as a warning.
    EXPECT_EQ(log.text(), "");
}
