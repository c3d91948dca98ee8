#pragma once

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>
#include <QCoroTask>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include <exception>
#include <utility>

namespace Pelmo::Mvvm {

// Runs a protocol operation on `executor` (the protocol's pool) and resumes the awaiting task
// on its own thread (the UI thread) with the operation's value or error. The operation's
// handlers never touch Qt objects: the only thing that crosses threads is the promise.
template <typename T> QCoro::Task<T> awaitAsio(asio::any_io_executor executor, asio::awaitable<T> operation) {
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    asio::co_spawn(std::move(executor), std::move(operation),
                   [promise = std::move(promise)](std::exception_ptr error, T value) mutable {
                       if (error)
                           promise.setException(error);
                       else
                           promise.addResult(std::move(value));
                       promise.finish();
                   });
    co_return co_await future;
}

} // namespace Pelmo::Mvvm
