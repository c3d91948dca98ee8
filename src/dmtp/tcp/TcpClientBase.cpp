/*
 * Holds the state that the connect, receive and send coroutines share, and the default hooks of a
 * client without a protocol. One mutex guards configuration, logger, current connection and
 * generation; the online flag and the activity times are atomics read without it. Getters hand out
 * shared pointers, so callers work on them after the lock is released.
 */
#include "dmtp/tcp/TcpClientBase.h"

#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/texts/Resources.h"

#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

namespace pelmo::dmtp {

namespace {

TcpClientBase::TimePoint FromTicks(std::chrono::system_clock::rep ticks) {
    // Before the first receive or send the stored count is 0, which reads as the clock's epoch.
    return TcpClientBase::TimePoint(std::chrono::system_clock::duration(ticks));
}

} // namespace

TcpClientBase::TcpClientBase() : strand_(asio::make_strand(DmtpThreadPool::Executor())) {}

TcpClientBase::~TcpClientBase() {
    // Nobody is left to be told: the socket just goes.
    AbortConnection(CurrentConnection(), true, SocketText(SocketResource::DisposeClose));
}

std::shared_ptr<SocketConfig> TcpClientBase::Config() const {
    std::lock_guard guard(lock_);
    return config_;
}

void TcpClientBase::SetConfig(std::shared_ptr<SocketConfig> config) {
    std::lock_guard guard(lock_);
    config_ = std::move(config);
}

std::shared_ptr<spdlog::logger> TcpClientBase::Logger() const {
    std::lock_guard guard(lock_);
    return logger_;
}

void TcpClientBase::SetLogger(std::shared_ptr<spdlog::logger> logger) {
    std::lock_guard guard(lock_);
    logger_ = std::move(logger);
}

std::shared_ptr<TcpConnection> TcpClientBase::CurrentConnection() const {
    std::lock_guard guard(lock_);
    return connection_;
}

bool TcpClientBase::SocketOnline() const {
    const auto connection = CurrentConnection();
    return connection && connection->Online.load();
}

bool TcpClientBase::RunIfCurrent(std::uint64_t generation, const std::function<void()>& action) {
    // The mutex is not recursive: an action that calls Config, Logger, CurrentConnection or
    // SocketOnline would deadlock. It should be short too, as those calls wait for it on other
    // threads.
    std::lock_guard guard(lock_);
    if (generation != generation_) {
        return false;
    }
    action();
    return true;
}

TcpClientBase::TimePoint TcpClientBase::LastReceivedTime() const {
    return FromTicks(lastReceived_.load());
}

TcpClientBase::TimePoint TcpClientBase::LastSentTime() const {
    return FromTicks(lastSent_.load());
}

void TcpClientBase::Abort(bool manual, std::optional<std::string> message) {
    // Without a connection, or with one already offline, this does nothing.
    AbortConnection(CurrentConnection(), manual, std::move(message));
}

void TcpClientBase::OnTcpConnecting(TcpConnection&) {}

asio::awaitable<bool> TcpClientBase::OnTcpReceiving(TcpConnection&, ByteBlock&) {
    co_return false;
}

std::span<std::uint8_t> TcpClientBase::DirectReceiveBuffer(TcpConnection&, std::int32_t) {
    // An empty span sends the receive loop to its own block, and so to OnTcpReceiving.
    return {};
}

std::int32_t TcpClientBase::PendingBodyMissing(TcpConnection&) {
    return 0;
}

asio::awaitable<void> TcpClientBase::OnTcpReceivedDirect(TcpConnection&, std::int32_t) {
    co_return;
}

asio::awaitable<void> TcpClientBase::OnTcpClosing(ClosingEventArgs&) {
    co_return;
}

asio::awaitable<void> TcpClientBase::OnTcpClosed(std::uint64_t, ClosedEventArgs&) {
    co_return;
}

} // namespace pelmo::dmtp
