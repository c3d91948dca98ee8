/*
 * Opens a client's socket within a time-out and then starts its receive loop. A gate lets one
 * connect run at a time; the winner registers a fresh connection under the lock, prepares it
 * through OnTcpConnecting and connects it on the strand. The connection goes online only after
 * success, so a failed attempt leaves an offline one that the next call replaces.
 */
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/tcp/detail/TcpClientBaseLoops.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace pelmo::dmtp {

namespace {

struct PermitGuard {
    AsyncSemaphore& gate;
    ~PermitGuard() {
        // An exception that leaves a destructor ends the program, so one from Release is dropped.
        try {
            gate.Release();
        } catch (...) {
        }
    }
};

// Answers the failure instead of throwing it: `||` waits for the first success, so a
// refused connection would otherwise sit out the whole time-out.
asio::awaitable<std::exception_ptr> ResolveAndConnect(std::shared_ptr<TcpConnection> connection,
                                                      std::string host, int port) {
    std::exception_ptr failure;
    try {
        asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
        const auto endpoints =
            co_await resolver.async_resolve(host, std::to_string(port), asio::use_awaitable);
        co_await asio::async_connect(connection->Socket, endpoints, asio::use_awaitable);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure;
}

} // namespace

asio::awaitable<void> TcpClientBaseLoops::Connect(std::shared_ptr<TcpConnection> connection, std::string host,
                                                  int port, std::chrono::milliseconds timeout,
                                                  CancellationToken cancellation) {
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    // Shared with the cancellation callback, because a posted cancel may run after this coroutine
    // has ended.
    auto timer = std::make_shared<asio::steady_timer>(executor, timeout);
    // The cancellation cuts the time-out short; the timer is only touched on the strand.
    auto registration =
        cancellation.Register([timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
    // The tuple form makes a cancelled wait complete normally. If it threw, `||` would not count
    // it as a success and would go on waiting for the connect.
    const auto outcome = co_await (ResolveAndConnect(connection, std::move(host), port) ||
                                   timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    if (outcome.index() == 0) {
        if (const auto& failure = std::get<0>(outcome)) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    // Time-out and cancellation both end here, since each completes the timer's wait; the token
    // tells them apart.
    asio::error_code ignored;
    connection->Socket.close(ignored);
    if (cancellation.IsCancellationRequested()) {
        throw OperationCanceled();
    }
    throw TimeoutError();
}

asio::awaitable<void> TcpClientBase::TcpConnectAsync(std::chrono::milliseconds timeout,
                                                     CancellationToken cancellation) {
    if (IsDisposed()) {
        throw ObjectDisposed("TcpDmtpClient", this);
    }
    const auto config = Config();
    if (!config) {
        throw ArgumentError(CoreText(CoreResource::ConfigIsNull));
    }
    // The time-out applies to this wait and again to the connect, so a call with 5000 ms can take
    // about 10000 ms. The guard comes after the check because a wait that timed out holds no
    // permit to give back.
    if (!co_await connectGate_.WaitAsync(timeout)) {
        throw TimeoutError();
    }
    PermitGuard permit{connectGate_};
    // Tested behind the gate: a caller that waited while another one connected finds the socket
    // online and opens no second one.
    if (SocketOnline()) {
        co_return;
    }
    if (!config->RemoteIPHost) {
        throw ArgumentNull::ForParameter("RemoteIPHost");
    }
    cancellation.ThrowIfCancellationRequested();
    std::shared_ptr<TcpConnection> connection;
    {
        // Generation and connection change under one lock, so RunIfCurrent refuses work for the
        // earlier socket from here on. The first connection gets generation 1.
        std::lock_guard guard(lock_);
        connection = std::make_shared<TcpConnection>(strand_, ++generation_);
        connection_ = connection;
    }
    // Runs before the connect, so that whatever receiving needs is in place before the first read.
    OnTcpConnecting(*connection);
    co_await asio::co_spawn(strand_,
                            TcpClientBaseLoops::Connect(connection, config->RemoteIPHost->Host(),
                                                        config->RemoteIPHost->Port(), timeout, cancellation),
                            asio::use_awaitable);
    // Must precede the loop, which ends at once when it finds the connection offline.
    connection->Online.store(true);
    asio::co_spawn(strand_,
                   TcpClientBaseLoops::Receive(weak_from_this(), connection, config->ReceiveBufferSize),
                   asio::detached);
}

} // namespace pelmo::dmtp
