#pragma once

#include <asio/thread_pool.hpp>

namespace pelmo::dmtp {

// The process-wide pool on which every connection runs (each on a strand of its own).
// Created on first use and kept for the life of the process, so that no handler ever
// outlives the threads it was posted to.
class DmtpThreadPool {
public:
    static asio::thread_pool& Instance();
    static asio::thread_pool::executor_type Executor() { return Instance().get_executor(); }
};

} // namespace pelmo::dmtp
