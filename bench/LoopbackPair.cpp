/*
 * Builds two connected TCP sockets inside one process by way of a short-lived listener, which is
 * closed once both ends exist. The object owns both descriptors until its destructor, so threads
 * still using them have to finish first.
 */
#include "LoopbackPair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pelmo::bench {

namespace {

// Passes the result through so that a system call can be wrapped in place; errno is read before
// another call can change it.
int Check(int result, const char* what) {
    if (result < 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
    return result;
}

} // namespace

LoopbackPair::LoopbackPair() {
    const int listener = Check(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
    try {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose; getsockname then writes the chosen port into the same
        // address that connect uses.
        address.sin_port = 0;
        Check(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), "bind");
        Check(::listen(listener, 1), "listen");
        socklen_t length = sizeof address;
        Check(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
        left_ = Check(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
        // Completes before accept is called, because the kernel queues the connection on the
        // listener; one thread can therefore do both.
        Check(::connect(left_, reinterpret_cast<sockaddr*>(&address), sizeof address), "connect");
        right_ = Check(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), "accept");
    } catch (...) {
        ::close(listener);
        if (left_ >= 0) {
            ::close(left_);
        }
        throw;
    }
    ::close(listener);
}

LoopbackPair::~LoopbackPair() {
    ::close(left_);
    ::close(right_);
}

void LoopbackPair::ShutDownLeft() {
    ::shutdown(left_, SHUT_WR);
}

} // namespace pelmo::bench
