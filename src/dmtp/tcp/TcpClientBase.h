#pragma once

#include "dmtp/async/AsyncSemaphore.h"
#include "dmtp/async/Cancellation.h"
#include "dmtp/codec/texts/Result.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/tcp/SocketConfig.h"
#include "dmtp/tcp/TcpConnection.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace spdlog {
class logger;
}

namespace pelmo::dmtp {

class ByteBlock;

// The socket side of a client: connect with a time-out, a receive loop on the client's
// strand that hands each chunk to OnTcpReceiving and awaits it before reading again,
// whole-frame sends one at a time, abort and close, and the last receive and send times.
// Background work holds the client only weakly, so dropping the last owner ends it.
class TcpClientBase : public std::enable_shared_from_this<TcpClientBase> {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    TcpClientBase();
    virtual ~TcpClientBase();
    TcpClientBase(const TcpClientBase&) = delete;
    TcpClientBase& operator=(const TcpClientBase&) = delete;

    const ConnectionStrand& Strand() const { return strand_; }
    std::shared_ptr<SocketConfig> Config() const;
    std::shared_ptr<spdlog::logger> Logger() const;
    bool SocketOnline() const;
    bool IsDisposed() const { return disposed_.load(); }
    TimePoint LastReceivedTime() const;
    TimePoint LastSentTime() const;

    asio::awaitable<void> TcpConnectAsync(std::chrono::milliseconds timeout, CancellationToken cancellation);
    // Fails with the not-connected error when the socket is offline.
    asio::awaitable<void> SendBytesAsync(std::span<const std::uint8_t> bytes);
    asio::awaitable<Result> TcpCloseAsync(std::optional<std::string> message);
    // Ends the current socket, once; the closed event follows on the strand.
    void Abort(bool manual, std::optional<std::string> message);

protected:
    void SetConfig(std::shared_ptr<SocketConfig> config);
    void SetLogger(std::shared_ptr<spdlog::logger> logger);
    void MarkDisposed() { disposed_.store(true); }
    std::shared_ptr<TcpConnection> CurrentConnection() const;
    // Runs `action` under the connection lock when `generation` is still the newest
    // socket, so that no connect can start in between.
    bool RunIfCurrent(std::uint64_t generation, const std::function<void()>& action);
    void AbortConnection(const std::shared_ptr<TcpConnection>& connection, bool manual,
                         std::optional<std::string> message);

    virtual void OnTcpConnecting(TcpConnection& connection);
    // Answers whether the bytes were handled. A DmtpProtocolError aborts the connection.
    virtual asio::awaitable<bool> OnTcpReceiving(TcpConnection& connection, ByteBlock& chunk);
    // Where the next read may go instead of the connection's receive block: `step` bytes of a
    // large frame body, so that they are not copied once more. Empty for the block.
    virtual std::span<std::uint8_t> DirectReceiveBuffer(TcpConnection& connection, std::int32_t step);
    // The bytes a frame body in progress still misses, so that the receive loop can size its
    // next read by them; 0 when none is in progress.
    virtual std::int32_t PendingBodyMissing(TcpConnection& connection);
    // `count` bytes were read into the span DirectReceiveBuffer gave. A DmtpProtocolError
    // aborts the connection.
    virtual asio::awaitable<void> OnTcpReceivedDirect(TcpConnection& connection, std::int32_t count);
    virtual asio::awaitable<void> OnTcpClosing(ClosingEventArgs& e);
    virtual asio::awaitable<void> OnTcpClosed(std::uint64_t generation, ClosedEventArgs& e);

private:
    friend struct TcpClientBaseLoops;

    ConnectionStrand strand_;
    AsyncSemaphore connectGate_{1, 1};
    std::atomic<bool> disposed_{false};
    std::atomic<std::chrono::system_clock::rep> lastReceived_{0};
    std::atomic<std::chrono::system_clock::rep> lastSent_{0};

    mutable std::mutex lock_;
    std::shared_ptr<SocketConfig> config_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<TcpConnection> connection_;
    std::uint64_t generation_ = 0;
};

} // namespace pelmo::dmtp
