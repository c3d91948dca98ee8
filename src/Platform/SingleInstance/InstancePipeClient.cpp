#include "Platform/SingleInstance/InstancePipeClient.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace Pelmo::Platform {

namespace {

using Clock = std::chrono::steady_clock;
using Delivery = InstancePipeClient::Delivery;

// A listener that accepted the connection drains it at once; this only bounds a stuck one.
constexpr std::chrono::milliseconds kWriteTimeout{1000};

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

class Socket {
public:
    Socket() : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        if (fd_ < 0)
            return;
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    }
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const {
        return fd_;
    }

private:
    int fd_;
};

timeval toTimeval(std::chrono::milliseconds duration) {
    const auto ms = std::max<std::chrono::milliseconds::rep>(duration.count(), 1);
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// A blocking connect to a listener whose backlog is full waits; the send time-out bounds it.
bool connectWithin(int fd, const QString& path, std::chrono::milliseconds timeout) {
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    const timeval limit = toTimeval(timeout);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        return false;
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool sendAll(int fd, const QByteArray& bytes) {
    const timeval limit = toTimeval(kWriteTimeout);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        return false;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written =
            ::send(fd, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), kSendFlags);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += written;
    }
    return true;
}

// After the line: the end of the stream means the server read everything and closed; a reset
// means it closed with the line unread.
Delivery awaitClose(int fd, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    char buffer[64];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Delivery::Unconfirmed;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Delivery::NotTaken;
        if (ready == 0)
            return Delivery::Unconfirmed;
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received == 0)
            return Delivery::Taken;
        if (received < 0 && errno != EINTR && errno != EAGAIN)
            return Delivery::NotTaken;
        // Anything the server says is read and ignored; its close decides.
    }
}

} // namespace

InstancePipeClient::InstancePipeClient(QString socketPath, std::chrono::milliseconds connectTimeout,
                                       std::chrono::milliseconds answerTimeout)
    : socketPath_(std::move(socketPath)), connectTimeout_(connectTimeout), answerTimeout_(answerTimeout) {}

InstancePipeClient::Delivery InstancePipeClient::deliverLine(const QString& text) const {
    Socket socket;
    if (socket.fd() < 0 || !connectWithin(socket.fd(), socketPath_, connectTimeout_))
        return Delivery::NoListener;
    if (!sendAll(socket.fd(), text.toUtf8() + '\n'))
        return Delivery::NotTaken;
    // The server sees the line's end either way; the half close only says nothing follows.
    ::shutdown(socket.fd(), SHUT_WR);
    return awaitClose(socket.fd(), answerTimeout_);
}

bool InstancePipeClient::sendLine(const QString& text) const {
    const Delivery delivery = deliverLine(text);
    return delivery == Delivery::Taken || delivery == Delivery::Unconfirmed;
}

} // namespace Pelmo::Platform
