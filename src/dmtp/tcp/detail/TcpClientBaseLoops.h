#pragma once

#include "dmtp/async/Cancellation.h"
#include "dmtp/tcp/TcpClientBase.h"

#include <asio/awaitable.hpp>
#include <asio/error_code.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pelmo::dmtp {

// The coroutines that run on a client's strand. They take their arguments by value and
// hold the client only weakly.
struct TcpClientBaseLoops {
    static asio::awaitable<void> Connect(std::shared_ptr<TcpConnection> connection, std::string host,
                                         int port, std::chrono::milliseconds timeout,
                                         CancellationToken cancellation);
    static asio::awaitable<void> Receive(std::weak_ptr<TcpClientBase> client,
                                         std::shared_ptr<TcpConnection> connection, int bufferSize);
    // While a frame body misses no more than this, reads acknowledge at once.
    static constexpr std::int32_t kBodyTail = 64 * 1024;
    // Before a read: asks the socket to acknowledge at once while the pending body misses only
    // its tail.
    static void AcknowledgeBodyTail(TcpClientBase& client, TcpConnection& connection);
    // One frame, whole, once the send turn is this one's. Any error of the socket aborts the
    // connection before the turn passes on, and is then thrown.
    static asio::awaitable<void> Write(std::weak_ptr<TcpClientBase> client,
                                       std::shared_ptr<TcpConnection> connection,
                                       std::span<const std::uint8_t> bytes);
    // The part of a frame that the socket did not take at once, while its writer holds the
    // send turn, which passes on when this ends. Errors as for Write.
    static asio::awaitable<void> WriteRest(std::weak_ptr<TcpClientBase> client,
                                           std::shared_ptr<TcpConnection> connection,
                                           std::span<const std::uint8_t> bytes);
    // A socket that failed a write is dead, and a later asynchronous write on it may wait for
    // a readiness event that never comes. Aborting before the turn passes on closes it (which
    // also ends the receive loop), fails the sends waiting for the turn and raises the closed
    // event, so that the reconnection starts. Then throws the error.
    [[noreturn]] static void AbortAfterWriteError(const std::weak_ptr<TcpClientBase>& client,
                                                  const std::shared_ptr<TcpConnection>& connection,
                                                  const asio::error_code& error);
    static asio::awaitable<void> CloseAndNotify(std::weak_ptr<TcpClientBase> client,
                                                std::shared_ptr<TcpConnection> connection, bool manual,
                                                std::optional<std::string> message);
};

} // namespace pelmo::dmtp
