#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmo::dmtp {

namespace detail {
template <typename Value> struct FileIoSignature { using type = void(std::exception_ptr, Value); };
template <> struct FileIoSignature<void> { using type = void(std::exception_ptr); };
} // namespace detail

// A few threads of their own for blocking file operations, so that no thread that serves a
// socket or runs a sweep ever waits for a disk. Like DmtpThreadPool, the object is never
// freed; DmtpThreadPool::Shutdown (or the exit) stops and joins its threads.
class DmtpFileIoExecutor {
public:
    static asio::thread_pool& Instance();
    static asio::thread_pool::executor_type Executor() { return Instance().get_executor(); }
    // Lets the operations that are running finish and joins the threads; queued ones are kept,
    // never run. Safe to call more than once; a no-op when the executor was never created.
    static void Shutdown();

    // Runs `function` on the file threads and completes `token` on the caller's executor with
    // the error it threw (or none) and its value. The caller's executor counts as busy until
    // then, so an io_context that waits for it does not run out of work.
    template <typename Function, typename CompletionToken>
    static auto Run(Function function, CompletionToken&& token) {
        using Value = std::invoke_result_t<Function&>;
        using Signature = typename detail::FileIoSignature<Value>::type;
        return asio::async_initiate<CompletionToken, Signature>(
            [](auto handler, Function work) {
                auto caller = asio::prefer(asio::get_associated_executor(handler),
                                           asio::execution::outstanding_work.tracked);
                asio::post(Executor(), [handler = std::move(handler), work = std::move(work),
                                        caller = std::move(caller)]() mutable {
                    std::exception_ptr error;
                    if constexpr (std::is_void_v<Value>) {
                        try {
                            work();
                        } catch (...) {
                            error = std::current_exception();
                        }
                        asio::dispatch(caller, [handler = std::move(handler), error]() mutable {
                            std::move(handler)(error);
                        });
                    } else {
                        std::optional<Value> value;
                        try {
                            value.emplace(work());
                        } catch (...) {
                            error = std::current_exception();
                            value.emplace();
                        }
                        asio::dispatch(caller, [handler = std::move(handler), error,
                                                value = std::move(value)]() mutable {
                            std::move(handler)(error, std::move(*value));
                        });
                    }
                });
            },
            token, std::move(function));
    }
};

} // namespace pelmo::dmtp
