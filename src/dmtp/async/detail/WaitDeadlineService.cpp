#include "dmtp/async/detail/WaitDeadlineService.h"

#include "dmtp/async/DmtpThreadPool.h"

#include <asio/io_context.hpp>
#include <asio/query.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

namespace pelmo::dmtp::detail {

namespace {

// The timer's handler only moves waiters to their own executors, so it needs no strand: it
// runs on the context itself where the executor allows it to be found.
asio::any_io_executor Unstranded(const asio::any_io_executor& executor) {
    if (const auto* strand = executor.target<asio::strand<asio::thread_pool::executor_type>>()) {
        return strand->get_inner_executor();
    }
    if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
        return strand->get_inner_executor();
    }
    if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
        return strand->get_inner_executor();
    }
    return executor;
}

} // namespace

asio::execution_context::id WaitDeadlineService::id;

WaitDeadlineService::WaitDeadlineService(asio::execution_context& context)
    : asio::execution_context::service(context) {}

std::shared_ptr<WaitDeadlineTimer> WaitDeadlineService::For(const asio::any_io_executor& executor) {
    auto& context = asio::query(executor, asio::execution::context);
    return asio::use_service<WaitDeadlineService>(context).Timer(executor);
}

std::shared_ptr<WaitDeadlineTimer> WaitDeadlineService::Timer(const asio::any_io_executor& executor) {
    std::lock_guard guard(mutex_);
    if (!timer_) {
        // The process pool's threads live as long as the process and never wait for its work
        // to run out; a test's io_context does.
        timer_ = std::make_shared<WaitDeadlineTimer>(Unstranded(executor), DmtpThreadPool::Runs(context()));
        if (shutDown_) {
            timer_->Close();
        }
    }
    return timer_;
}

void WaitDeadlineService::shutdown() {
    std::shared_ptr<WaitDeadlineTimer> timer;
    {
        std::lock_guard guard(mutex_);
        shutDown_ = true;
        timer = timer_;
    }
    if (timer) {
        timer->Close();
    }
}

} // namespace pelmo::dmtp::detail
