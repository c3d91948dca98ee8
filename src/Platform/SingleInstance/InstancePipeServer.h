#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace Pelmo::Platform {

// The receiving end of the instance pipe, on the UI thread's event loop. Each connection
// carries one line (a later start's arguments joined by line feeds); only the first line is
// used. Lines are bounded, and a client that sends nothing is dropped after a while, so a
// stuck or hostile writer cannot grow memory or hold connections.
class InstancePipeServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 8 * 1024;
    static constexpr int kMaxOpenConnections = 8;

    explicit InstancePipeServer(QString socketPath, QObject* parent = nullptr);
    ~InstancePipeServer() override;

    void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }

    // Creates the socket with user-only access. A socket file left by a dead instance is
    // replaced; one that still answers is not, and listen() fails. On failure returns false
    // and an English reason in `error`.
    bool listen(QString* error = nullptr);
    bool isListening() const;
    void close();

signals:
    // A client connected and is being served (one refused over the connection limit is not:
    // it is logged and closed unread).
    void connectionAccepted();
    // The first line of a connection, without its line end or a leading byte-order mark.
    // A connection that ends before a line feed gives what it sent, if anything.
    void lineReceived(const QString& line);

private:
    void acceptPending();
    void serve(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_;
    std::chrono::milliseconds idleTimeout_{5000};
    int openConnections_ = 0;
};

} // namespace Pelmo::Platform
