/*
 * Sends one line of text over a local socket, blocking through connect, write and disconnect in
 * turn. Each call opens its own socket as a local variable, so every return path closes it and
 * calls share no connection.
 */
#include "Platform/InstancePipeClient.h"

#include <QLocalSocket>

namespace Pelmo::Platform {

namespace {

// A listener that accepted the connection drains it at once; this only bounds a stuck one.
constexpr int kWriteTimeoutMs = 1000;

} // namespace

InstancePipeClient::InstancePipeClient(QString socketPath, std::chrono::milliseconds connectTimeout)
    : socketPath_(std::move(socketPath)), connectTimeout_(connectTimeout) {}

bool InstancePipeClient::sendLine(const QString& text) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_, QIODevice::WriteOnly);
    if (!socket.waitForConnected(static_cast<int>(connectTimeout_.count())))
        return false;

    const QByteArray line = text.toUtf8() + '\n';
    if (socket.write(line) != line.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    // A time-out here does not change the result, because the write buffer is already empty by
    // now.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return true;
}

} // namespace Pelmo::Platform
