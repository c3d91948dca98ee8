#pragma once

#include "dmtp/DmtpErrors.h"

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <type_traits>
#include <utility>

namespace pelmo::dmtp {

// Runs the operation against a timer; the loser is cancelled. Throws TimeoutError when the
// timer wins. The operation must tolerate cancellation (socket reads, timers, and the waits
// of this library do).
template <typename T>
asio::awaitable<T> WithTimeout(asio::awaitable<T> operation, std::chrono::steady_clock::duration timeout) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto outcome = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
        throw TimeoutError();
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::get<0>(std::move(outcome));
    }
}

} // namespace pelmo::dmtp
