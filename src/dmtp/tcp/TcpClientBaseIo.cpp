#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/frame/DmtpProtocolError.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/tcp/detail/TcpClientBaseLoops.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/detail/socket_option.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/system_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <spdlog/logger.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace pelmo::dmtp {

namespace {

std::chrono::system_clock::rep Now() {
    return std::chrono::system_clock::now().time_since_epoch().count();
}

struct TurnGuard {
    AsyncSemaphore& turn;
    ~TurnGuard() {
        try {
            turn.Release();
        } catch (...) {
        }
    }
};

// Writes what the socket takes at once, without waiting. A frame that fits (every answer and
// ping) then leaves at once, where an asynchronous write would hand its completion to another
// pool thread first. Only a holder of the send turn calls it, so nothing else writes meanwhile.
// Stops where the socket would block, or at an error, which `error` then holds.
std::size_t WriteWithoutWaiting(asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes,
                                asio::error_code& error) {
    std::size_t done = 0;
#ifdef MSG_DONTWAIT
    int flags = MSG_DONTWAIT;
#ifdef MSG_NOSIGNAL
    flags |= MSG_NOSIGNAL; // where it is missing (macOS), asio set SO_NOSIGPIPE on the socket
#endif
    while (done < bytes.size()) {
        const auto count = ::send(socket.native_handle(), bytes.data() + done, bytes.size() - done, flags);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                error = asio::error_code(errno, asio::error::get_system_category());
            }
            break;
        }
    }
#else
    (void)socket;
    (void)error;
#endif
    return done;
}

} // namespace

void TcpClientBaseLoops::AcknowledgeBodyTail(TcpClientBase& client, TcpConnection& connection) {
#ifdef TCP_QUICKACK
    const auto missing = client.PendingBodyMissing(connection);
    if (missing > 0 && missing <= kBodyTail) {
        // A peer that holds the small tail of a frame until its earlier bytes are acknowledged
        // (Nagle) would otherwise wait for the delayed acknowledgement, 40 ms per frame: no
        // answer is sent to carry it before the frame is complete. Sends a pending
        // acknowledgement now.
        asio::error_code ignored;
        connection.Socket.set_option(asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>(true),
                                     ignored);
    }
#else
    (void)client;
    (void)connection;
#endif
}

asio::awaitable<void> TcpClientBaseLoops::Receive(std::weak_ptr<TcpClientBase> client,
                                                  std::shared_ptr<TcpConnection> connection, int bufferSize) {
    // One block for the connection's life, read into directly: the decoder copies out what it
    // keeps, so the block is free again once a chunk has been handled.
    ByteBlock chunk(std::max(bufferSize, 1024));
    const auto block = chunk.TotalMemory();
    const auto step = static_cast<std::int32_t>(block.size());
    std::optional<std::string> reason;
    while (connection->Online.load()) {
        // A large frame body in progress is read into straight away, in reads that grow with
        // it; everything else goes through the block. Only this loop touches the decoder, so
        // the span stays valid until the read has been handed back.
        std::span<std::uint8_t> direct;
        if (auto self = client.lock()) {
            try {
                AcknowledgeBodyTail(*self, *connection);
                direct = self->DirectReceiveBuffer(*connection, step);
            } catch (const std::exception& e) {
                // The block serves instead; the decoder copies from it as usual.
                if (auto logger = self->Logger()) {
                    logger->error("Error while preparing to receive: {}", DmtpLogText::Escape(e.what()));
                }
            }
        } else {
            break;
        }
        const auto target = direct.empty() ? block : direct;
        const auto [error, count] = co_await connection->Socket.async_read_some(
            asio::buffer(target.data(), target.size()), asio::experimental::as_tuple(asio::use_awaitable));
        if (error || count == 0) {
            reason = error && error != asio::error::eof ? error.message()
                                                        : SocketText(SocketResource::RemoteDisconnects);
            break;
        }
        auto self = client.lock();
        if (!self) {
            break;
        }
        self->lastReceived_.store(Now());
        std::optional<std::string> protocolError;
        std::optional<std::string> handlingError;
        try {
            if (direct.empty()) {
                chunk.SetLength(static_cast<std::int32_t>(count));
                chunk.SetPosition(0);
                co_await self->OnTcpReceiving(*connection, chunk);
            } else {
                co_await self->OnTcpReceivedDirect(*connection, static_cast<std::int32_t>(count));
            }
        } catch (const DmtpProtocolError& e) {
            protocolError = e.what();
        } catch (const std::exception& e) {
            handlingError = e.what();
        }
        if (protocolError) {
            reason = protocolError;
            break;
        }
        if (handlingError) {
            if (auto logger = self->Logger()) {
                logger->error("Error while handling received data: {}", DmtpLogText::Escape(*handlingError));
            }
        }
    }
    connection->LoopEnded.Set();
    if (auto self = client.lock()) {
        self->AbortConnection(connection, false, reason);
    }
}

asio::awaitable<void> TcpClientBaseLoops::Write(std::weak_ptr<TcpClientBase> client,
                                                std::shared_ptr<TcpConnection> connection,
                                                std::span<const std::uint8_t> bytes) {
    co_await connection->SendTurn.WaitAsync();
    TurnGuard turn{connection->SendTurn};
    if (!connection->Online.load()) {
        throw NotConnectedError();
    }
    asio::error_code error;
    const auto written = WriteWithoutWaiting(connection->Socket, bytes, error);
    if (!error && written < bytes.size()) {
        const auto [failure, count] = co_await asio::async_write(
            connection->Socket, asio::buffer(bytes.subspan(written).data(), bytes.size() - written),
            asio::experimental::as_tuple(asio::use_awaitable));
        error = failure;
    }
    if (error) {
        // A socket that failed a write is dead, and a later asynchronous write on it may wait
        // for a readiness event that never comes. Aborting here, before the turn passes on,
        // closes it (which also ends the receive loop), fails the sends waiting for the turn
        // and raises the closed event, so that the reconnection starts.
        if (auto self = client.lock()) {
            self->AbortConnection(connection, false, error.message());
        }
        throw asio::system_error(error);
    }
}

asio::awaitable<void> TcpClientBaseLoops::CloseAndNotify(std::weak_ptr<TcpClientBase> client,
                                                         std::shared_ptr<TcpConnection> connection,
                                                         bool manual, std::optional<std::string> message) {
    asio::error_code ignored;
    connection->Socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    connection->Socket.close(ignored);
    co_await connection->LoopEnded.WaitAsync();
    auto self = client.lock();
    if (!self) {
        co_return;
    }
    ClosedEventArgs e(manual, std::move(message));
    std::optional<std::string> failure;
    try {
        co_await self->OnTcpClosed(connection->Generation, e);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        if (auto logger = self->Logger()) {
            logger->error("Error while handling the closed connection: {}", DmtpLogText::Escape(*failure));
        }
    }
}

void TcpClientBase::AbortConnection(const std::shared_ptr<TcpConnection>& connection, bool manual,
                                    std::optional<std::string> message) {
    // Only a connected socket is aborted, and only once: its receive loop is running and
    // will end, which the closed event waits for.
    if (!connection || !connection->Online.exchange(false)) {
        return;
    }
    connection->Aborted.store(true);
    asio::co_spawn(
        strand_, TcpClientBaseLoops::CloseAndNotify(weak_from_this(), connection, manual, std::move(message)),
        asio::detached);
}

asio::awaitable<void> TcpClientBase::SendBytesAsync(std::span<const std::uint8_t> bytes) {
    const auto connection = CurrentConnection();
    if (!connection || !connection->Online.load()) {
        throw NotConnectedError();
    }
    // A send from the connection's own strand (an answer from the receive loop) writes at
    // once; any other goes there first.
    if (strand_.running_in_this_thread()) {
        co_await TcpClientBaseLoops::Write(weak_from_this(), connection, bytes);
    } else {
        co_await asio::co_spawn(strand_, TcpClientBaseLoops::Write(weak_from_this(), connection, bytes),
                                asio::use_awaitable);
    }
    lastSent_.store(Now());
}

asio::awaitable<Result> TcpClientBase::TcpCloseAsync(std::optional<std::string> message) {
    std::exception_ptr error;
    try {
        const auto connection = CurrentConnection();
        if (connection && connection->Online.load()) {
            ClosingEventArgs e(message);
            co_await OnTcpClosing(e);
            AbortConnection(connection, true, message);
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return error ? Result::FromException(error) : Result::Success();
}

} // namespace pelmo::dmtp
