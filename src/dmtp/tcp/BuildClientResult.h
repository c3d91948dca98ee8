#pragma once

#include "dmtp/tcp/SocketConfig.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <memory>

namespace pelmo::dmtp {

class TcpDmtpClient;

// The client comes back also when its first connect failed, so that its owner keeps it
// (the reconnection connects it later) and disposes it at exit. Error keeps the kind of
// the failure: a socket error, a time-out, a refused handshake.
struct BuildClientResult {
    std::shared_ptr<TcpDmtpClient> Client;
    std::exception_ptr Error;

    bool Connected() const { return Client && !Error; }
};

// Creates a client, sets it up with the configuration and connects it within 5000 ms.
asio::awaitable<BuildClientResult> BuildClientAsync(std::shared_ptr<SocketConfig> config);

} // namespace pelmo::dmtp
