#pragma once

#include "dmtp/async/AsyncEvent.h"
#include "dmtp/async/AsyncSemaphore.h"

#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace pelmo::dmtp {

class DmtpAdapter;

using ConnectionStrand = asio::strand<asio::thread_pool::executor_type>;

// One socket of a client, from connect to abort. Its socket is touched only on the
// client's strand. The generation tells a closed event of an earlier socket from the
// current one.
struct TcpConnection {
    TcpConnection(const ConnectionStrand& strand, std::uint64_t generation)
        : Socket(strand), Generation(generation) {}

    asio::ip::tcp::socket Socket;
    const std::uint64_t Generation;
    std::atomic<bool> Online{false};
    std::atomic<bool> Aborted{false};
    AsyncEvent LoopEnded{false};
    // One frame at a time reaches the socket, whole.
    AsyncSemaphore SendTurn{1, 1};
    // The frame decoder of this socket (a new one with every connect).
    std::shared_ptr<DmtpAdapter> Adapter;
};

} // namespace pelmo::dmtp
