#pragma once

#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace pelmo::dmtp::detail {

// A thread pool that lives as long as the process: meant to be a function-local static. Its
// threads are stopped and joined by Shutdown or, at the latest, by static destruction; the
// asio::thread_pool object itself is never freed, since its queued handlers may reach
// objects that static destruction has already taken down, and an executor kept by a late
// caller must still point at something valid. It publishes itself and its pool through the
// two pointers it is given, which stay readable whenever static destruction has run.
class ProcessThreadPool {
public:
    ProcessThreadPool(std::size_t threads, std::atomic<ProcessThreadPool*>& self,
                      std::atomic<asio::thread_pool*>& pool);
    ~ProcessThreadPool();
    ProcessThreadPool(const ProcessThreadPool&) = delete;
    ProcessThreadPool& operator=(const ProcessThreadPool&) = delete;

    // Lets running handlers finish, runs no other, and joins the threads; a thread of the pool
    // that calls it cannot wait for itself, so it only stops the pool. Safe to call twice.
    void Shutdown();

private:
    std::atomic<ProcessThreadPool*>& self_;
    std::mutex lock_;
    bool stopped_ = false;
    asio::thread_pool* pool_;
};

} // namespace pelmo::dmtp::detail
