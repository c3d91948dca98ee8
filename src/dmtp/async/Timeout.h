#pragma once

#include "dmtp/codec/texts/DmtpErrors.h"

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmo::dmtp {

namespace detail {

// What an operation ended with: its value or its error, both as values.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <> struct Outcome<void> { std::exception_ptr error; };

template <typename T> asio::awaitable<Outcome<T>> CaptureOutcome(asio::awaitable<T> operation) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
        } else {
            outcome.value.emplace(co_await std::move(operation));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace detail

// Runs the operation against a timer; the loser is cancelled. Throws TimeoutError when the
// timer wins, and the operation's own error when it fails first. The operation must tolerate
// cancellation (socket reads, timers, and the waits of this library do).
//
// Asio's `||` completes with the first operation that *succeeds*: a failing operation would
// sit out the whole time-out. So the operation's failure travels as a value through `||`.
template <typename T>
asio::awaitable<T> WithTimeout(asio::awaitable<T> operation, std::chrono::steady_clock::duration timeout) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto captured = detail::CaptureOutcome(std::move(operation));
    auto race = co_await (std::move(captured) || timer.async_wait(asio::use_awaitable));
    if (race.index() == 1) {
        throw TimeoutError();
    }
    auto outcome = std::get<0>(std::move(race));
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace pelmo::dmtp
