#pragma once

#include "dmtp/async/Cancellation.h"
#include "dmtp/tcp/TcpClientBase.h"

#include <asio/awaitable.hpp>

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
    static asio::awaitable<void> CloseAndNotify(std::weak_ptr<TcpClientBase> client,
                                                std::shared_ptr<TcpConnection> connection, bool manual,
                                                std::optional<std::string> message);
};

} // namespace pelmo::dmtp
