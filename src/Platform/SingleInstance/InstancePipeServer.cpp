/*
 * Accepts local connections and takes one line from each, driven by socket and timer signals.
 * acceptPending() empties the queue of waiting sockets, and serve() gives each one callbacks for
 * reading, time-out and disconnection that share a Connection record. They all end in finish(),
 * which gives back the slot counted in openConnections_ and decides whether lineReceived is
 * emitted.
 */
#include "Platform/SingleInstance/InstancePipeServer.h"

#include "Platform/SingleInstance/InstancePipeListen.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <memory>

namespace Pelmo::Platform {

namespace {

QString decodeLine(QByteArray bytes) {
    static const QByteArray byteOrderMark("\xEF\xBB\xBF");
    if (bytes.startsWith(byteOrderMark))
        bytes.remove(0, byteOrderMark.size());
    // The line feed is already cut off, so a line sent as "abc\r\n" arrives here as "abc\r" and
    // leaves as "abc".
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

InstancePipeServer::InstancePipeServer(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstancePipeServer::acceptPending);
}

InstancePipeServer::~InstancePipeServer() = default;

bool InstancePipeServer::listen(QString* error) {
    return listenOnInstancePipe(*server_, socketPath_, error);
}

bool InstancePipeServer::isListening() const {
    return server_->isListening();
}

void InstancePipeServer::close() {
    server_->close();
}

void InstancePipeServer::acceptPending() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (openConnections_ >= kMaxOpenConnections) {
            // Closed unread: the writer sees a reset and knows its line was not taken.
            spdlog::warn("Instance pipe refused a connection: {} connections are open", openConnections_);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void InstancePipeServer::serve(QLocalSocket* socket) {
    struct Connection {
        QByteArray received;
        bool finished = false;
    };
    // Shared, because each callback holds its own copy of the captures and they must all see the
    // same bytes and the same flag.
    auto connection = std::make_shared<Connection>();
    ++openConnections_;

    // Every path ends here exactly once: the line found, too long, idle, or the client gone.
    auto finish = [this, socket, connection](bool emitReceived) {
        if (connection->finished)
            return;
        // Set before abort(), which can emit disconnected and so re-enter this function; otherwise
        // the slot would be given back twice.
        connection->finished = true;
        --openConnections_;
        const QByteArray line = connection->received;
        socket->abort();
        socket->deleteLater();
        if (emitReceived)
            emit lineReceived(decodeLine(line));
    };

    // A child of the socket, so it goes when the socket does. Arriving bytes do not restart it:
    // with 5000 ms, a client that sends one byte a second is still dropped after five seconds.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [finish] { finish(false); });
    idle->start(idleTimeout_);

    auto read = [socket, connection, finish] {
        if (connection->finished)
            return;
        // Asks for at most one byte over the limit, enough to detect an overlong line. With 8000
        // bytes held, it reads up to 193 more; 8192 bytes and a line feed still fit.
        const QByteArray chunk =
            socket->read(InstancePipeServer::kMaxLineBytes + 1 - connection->received.size());
        connection->received += chunk;
        const qsizetype end = connection->received.indexOf('\n');
        if (end >= 0) {
            connection->received.truncate(end);
            finish(true);
        } else if (connection->received.size() > InstancePipeServer::kMaxLineBytes) {
            finish(false);
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    connect(socket, &QLocalSocket::disconnected, this, [read, connection, finish] {
        // Bytes sent just before the hang-up may still be buffered, so they are read first. If
        // they complete a line, the finish() below does nothing.
        read();
        finish(!connection->received.isEmpty());
    });
    emit connectionAccepted();
    read(); // bytes may have arrived before the connections above were made
}

} // namespace Pelmo::Platform
