#pragma once

#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace pelmo::bench {

// The verify token every simulator of the benchmarks expects.
inline const std::string kBenchToken = "bench-token";

// Runs a client operation on the protocol's pool and blocks the caller until it is done, as
// the application's bridge does; its error is rethrown here. The promise is fulfilled on the
// pool thread itself: asio::use_future would hand the completion to the system executor,
// whose own threads (two per core) would then be counted as the links'.
template <typename T> T Await(asio::awaitable<T> operation) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(dmtp::DmtpThreadPool::Executor(), std::move(operation),
                       [promise](std::exception_ptr error) {
                           error ? promise->set_exception(error) : promise->set_value();
                       });
    } else {
        asio::co_spawn(dmtp::DmtpThreadPool::Executor(), std::move(operation),
                       [promise](std::exception_ptr error, T value) {
                           error ? promise->set_exception(error) : promise->set_value(std::move(value));
                       });
    }
    return future.get();
}

// What a link of a benchmark runs: every message that reaches the received plugins goes to
// `received`; heartbeat and polling are set up as the application sets them up.
struct LinkSettings {
    std::uint16_t port = 0;
    std::function<asio::awaitable<void>(dmtp::DmtpMessage&)> received;
    bool heartbeat = false;
    bool polling = false;
};

// A client connected and handshaken with the simulator on 127.0.0.1:`port`.
std::shared_ptr<dmtp::TcpDmtpClient> ConnectLink(const LinkSettings& settings);

// Only warnings and errors of the protocol library reach the console.
void QuietLogs();

} // namespace pelmo::bench
