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
    // How many bytes the next read into a large frame body may take: what is queued on the
    // socket, bounded by what the body misses; `step` otherwise.
    static std::int32_t BodyReadSize(TcpClientBase& client, TcpConnection& connection, std::int32_t step);
    static asio::awaitable<void> Write(std::shared_ptr<TcpConnection> connection,
                                       std::span<const std::uint8_t> bytes);
    static asio::awaitable<void> CloseAndNotify(std::weak_ptr<TcpClientBase> client,
                                                std::shared_ptr<TcpConnection> connection, bool manual,
                                                std::optional<std::string> message);
};

} // namespace pelmo::dmtp
