/*
 * Sends lines over a local socket and checks what the receiving instance reports, how it treats
 * odd or silent clients, and who may own the socket path. The tests use InstancePipeClient, a
 * plain QLocalSocket or raw system calls as the other end, depending on how far it must stray from
 * normal behaviour. Received text is observed through the lineReceived signal, so the event loop
 * has to run between sending and checking. The last two tests go through
 * Program::SendUrlToRunningInstance and also check what it logs.
 */
#include "LogCapture.h"

#include "Core/Program.h"
#include "Platform/InstancePipeClient.h"
#include "Platform/InstancePipePath.h"
#include "Platform/InstancePipeServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Pelmo::Platform::InstancePipeClient;
using Pelmo::Platform::InstancePipePath;
using Pelmo::Platform::InstancePipeServer;

namespace {

// Each test gets a temporary directory of its own, so servers of different tests never compete for
// one path.
class InstancePipeTest : public ::testing::Test {
protected:
    QString socketPath() const { return InstancePipePath::in(root_.path() + "/TirsaPelmo"); }

    // Writes raw bytes as a foreign client would and waits until the server is done with it.
    void sendRaw(const QByteArray& bytes, bool disconnect = true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
        // By default the client hangs up itself. With false it stays connected and waits for the
        // server to close, which is how a refused line shows.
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

    // What follows the first line break is dropped, so "a\nb\nc" arrives as "a". An empty text
    // still produces a signal, with an empty line.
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
        EXPECT_TRUE(InstancePipeClient(socketPath()).sendLine(c.sent));
        // wait() counts only signals emitted while it runs, so it must directly follow the send.
        ASSERT_TRUE(lines.wait(5000)) << c.sent.toStdString();
        EXPECT_EQ(lines.front().front().toString(), c.received);
    }
}

TEST_F(InstancePipeTest, ServerReadsForeignLineEndsAndBoundsWhatItKeeps) {
    InstancePipeServer server(socketPath());
    ASSERT_TRUE(server.listen());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    // The three leading bytes are a UTF-8 byte order mark, which is removed together with the
    // carriage return. The second line is never reported.
    sendRaw("\xEF\xBB\xBFpelmo://login?x=1\r\nsecond\n");
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.takeFirst().front().toString(), "pelmo://login?x=1");

    sendRaw("no line end"); // the client's end counts as the line's end
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.takeFirst().front().toString(), "no line end");

    // One byte over the limit makes the server drop the client, while a line of exactly the limit
    // passes. The next line received is the one of y, which proves that nothing of the longer one
    // was passed on.
    sendRaw(QByteArray(InstancePipeServer::kMaxLineBytes + 1, 'x') + "\n", false);
    sendRaw(QByteArray(InstancePipeServer::kMaxLineBytes, 'y') + "\n");
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.takeFirst().front().toString(), QString(InstancePipeServer::kMaxLineBytes, 'y'));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(InstancePipeTest, SilentClientIsDroppedAfterTheIdleTimeout) {
    InstancePipeServer server(socketPath());
    // Set before listening, so that it already holds for the first client.
    server.setIdleTimeout(std::chrono::milliseconds(50));
    ASSERT_TRUE(server.listen());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    QLocalSocket silent;
    silent.connectToServer(socketPath());
    ASSERT_TRUE(silent.waitForConnected(1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(InstancePipeTest, ReplacesAStaleSocketButNotALiveServer) {
    // A socket file left behind by an instance that was killed.
    {
        // Listening creates the folder, and the end of the scope removes the socket file again;
        // the bind below would fail if the file were still there.
        InstancePipeServer directoryMaker(socketPath());
        ASSERT_TRUE(directoryMaker.listen());
    }
    const QByteArray path = QFile::encodeName(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, so that the copied path is followed by a terminating null.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // Binding creates the file and closing the descriptor does not remove it, which leaves a path
    // that nobody listens on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketPath()));

    InstancePipeServer server(socketPath());
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();

    InstancePipeServer rival(socketPath());
    // A live owner makes listen fail with an error text. The line sent afterwards still reaches
    // the first server, so the failed attempt did not take its socket file away.
    EXPECT_FALSE(rival.listen(&error));
    EXPECT_FALSE(error.isEmpty());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);
    EXPECT_TRUE(InstancePipeClient(socketPath()).sendLine("still mine"));
    ASSERT_TRUE(lines.wait(5000));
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
    // On Linux a backlog of 0 still lets one connection wait, and the queued socket takes that
    // place.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Non-blocking, so the test would fail rather than hang if the connect could not finish at
    // once.
    const int queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(InstancePipeClient(socketPath(), std::chrono::milliseconds(200)).sendLine("x"));
    const qint64 waited = elapsed.elapsed();
    EXPECT_GE(waited, 150);  // it did wait for the listener...
    EXPECT_LT(waited, 5000); // ...and gave up near its time-out, with room for a loaded machine
    ::close(queued);
    ::close(listener);
}

TEST_F(InstancePipeTest, SendUrlToRunningInstanceLogsTheTextWithoutItsQuery) {
    LogCapture log;
    InstancePipeServer server(socketPath());
    ASSERT_TRUE(server.listen());
    QSignalSpy lines(&server, &InstancePipeServer::lineReceived);

    EXPECT_TRUE(Pelmo::Program::SendUrlToRunningInstance("pelmo://login?code=SECRET&state=S", socketPath(),
                                                         std::chrono::milliseconds(1000)));
    ASSERT_TRUE(lines.wait(5000));
    EXPECT_EQ(lines.front().front().toString(), "pelmo://login?code=SECRET&state=S");
    // The pipe carries the whole text, but the log stops before the question mark, so the code and
    // the state stay out of it.
    EXPECT_EQ(log.text(), "[info] args write to pipe = pelmo://login\n");
}

TEST_F(InstancePipeTest, SendUrlToRunningInstanceFailsSilentlyWithoutAListener) {
    LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    // No server was created, so the socket path does not exist.
    EXPECT_FALSE(Pelmo::Program::SendUrlToRunningInstance("pelmo://login?code=A", socketPath(),
                                                          std::chrono::milliseconds(1000)));
    EXPECT_FALSE(InstancePipeClient(socketPath()).sendLine("x"));
    // Each attempt is bounded by its 1000 ms connect time-out; the rest is room for a loaded machine.
    EXPECT_LT(elapsed.elapsed(), 5000);
    // The log entry belongs to a successful write; a failed attempt leaves no trace.
    EXPECT_EQ(log.text(), "");
}
