#pragma once

#include <asio/thread_pool.hpp>

namespace pelmo::dmtp {

// The process-wide pool on which every connection runs (each on a strand of its own), and its
// timers. Its handlers must never block: blocking file work goes to DmtpFileIoExecutor.
// Created on first use. Its threads are stopped and joined when the process exits, before
// the process-wide objects that handlers reach are destroyed; the pool object itself is
// never freed, so that an executor kept by a late client still points at something valid.
class DmtpThreadPool {
public:
    static asio::thread_pool& Instance();
    static asio::thread_pool::executor_type Executor() { return Instance().get_executor(); }
    // Whether `context` is this pool; never creates it.
    static bool Runs(const asio::execution_context& context);
    // Lets the handlers that are running finish, runs no other, and waits for the threads.
    // A program may call it once its connections are disposed, before it tears down what
    // their events reach; otherwise it runs at exit. Work posted afterwards is kept, never
    // run. Safe to call more than once, and a no-op when the pool was never created. The file
    // I/O threads (DmtpFileIoExecutor) stop and are joined with it.
    static void Shutdown();
};

} // namespace pelmo::dmtp
