/*
 * Publishes a heap-allocated pool on construction and joins its threads on destruction, which
 * clears the owner pointer but leaves the pool pointer set.
 */
#include "dmtp/async/detail/ProcessThreadPool.h"

namespace pelmo::dmtp::detail {

ProcessThreadPool::ProcessThreadPool(std::size_t threads, std::atomic<ProcessThreadPool*>& self,
                                     std::atomic<asio::thread_pool*>& pool)
    : self_(self), pool_(new asio::thread_pool(threads)) {
    pool.store(pool_);
    self_.store(this);
}

ProcessThreadPool::~ProcessThreadPool() {
    Shutdown();
    self_.store(nullptr);
}

void ProcessThreadPool::Shutdown() {
    // Held across the join, so a second caller returns only after the first has finished.
    std::lock_guard guard(lock_);
    if (stopped_) {
        return;
    }
    stopped_ = true;
    pool_->stop();
    if (!pool_->get_executor().running_in_this_thread()) {
        pool_->join();
    }
}

} // namespace pelmo::dmtp::detail
