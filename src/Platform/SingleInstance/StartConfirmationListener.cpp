/*
 * Waits for one agreed line on the pipe with blocking socket calls. waitFor() takes connections
 * one at a time, reads each through firstLine(), drops it and compares what it sent. The caller's
 * deadline bounds the whole wait, and kMaxReadWait bounds each connection within it, so one silent
 * client cannot use up all the time. listen() must have succeeded first, or waitFor() returns
 * false at once.
 */
#include "Platform/SingleInstance/StartConfirmationListener.h"

#include "Platform/SingleInstance/InstancePipeListen.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

namespace Pelmo::Platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kMaxReadWait{1000};

// A deadline already past gives 0, never a negative number, which Qt's wait functions can take as
// "no time limit". The cap also keeps the result within an int.
int millisecondsUntil(Clock::time_point deadline, std::chrono::milliseconds cap) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::clamp(left, std::chrono::milliseconds(0), cap).count());
}

// The first line of the connection, read within the bound; what a writer that went away
// early left is used as it is.
QByteArray firstLine(QLocalSocket& socket, Clock::time_point deadline) {
    QByteArray received;
    // Fixed once per connection, so a slow trickle of bytes cannot extend it. With 300 ms left
    // before the deadline the client gets 300 ms; with a minute left it gets one second.
    const auto readBound = std::min(deadline, Clock::now() + kMaxReadWait);
    while (true) {
        received += socket.read(StartConfirmationListener::kMaxLineBytes + 1 - received.size());
        const qsizetype end = received.indexOf('\n');
        if (end >= 0)
            return received.left(end);
        // More than 1024 bytes without a line feed give an empty result instead of a cut line.
        if (received.size() > StartConfirmationListener::kMaxLineBytes)
            return {};
        const int wait = millisecondsUntil(readBound, kMaxReadWait);
        if (wait <= 0 || !socket.waitForReadyRead(wait)) {
            // The wait also fails when the client closes, so a last read collects what is still
            // buffered.
            received += socket.read(StartConfirmationListener::kMaxLineBytes + 1 - received.size());
            return received.size() > StartConfirmationListener::kMaxLineBytes ? QByteArray() : received;
        }
    }
}

} // namespace

StartConfirmationListener::StartConfirmationListener(QString socketPath)
    : socketPath_(std::move(socketPath)), server_(std::make_unique<QLocalServer>()) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
}

StartConfirmationListener::~StartConfirmationListener() {
    server_->close();
}

bool StartConfirmationListener::listen(QString* error) {
    return listenOnInstancePipe(*server_, socketPath_, error);
}

bool StartConfirmationListener::waitFor(const QByteArray& line, Clock::time_point deadline) {
    if (!server_->isListening())
        return false;
    while (true) {
        if (!server_->hasPendingConnections()) {
            const int wait = millisecondsUntil(deadline, std::chrono::hours(1));
            if (wait <= 0 || !server_->waitForNewConnection(wait))
                return false;
        }
        std::unique_ptr<QLocalSocket> socket(server_->nextPendingConnection());
        if (!socket)
            continue;
        // The server is the socket's Qt parent; clearing that leaves the unique_ptr as the only
        // owner.
        socket->setParent(nullptr);
        QByteArray received = firstLine(*socket, deadline);
        if (received.endsWith('\r'))
            received.chop(1);
        socket->abort();
        if (received == line)
            return true;
    }
}

} // namespace Pelmo::Platform
