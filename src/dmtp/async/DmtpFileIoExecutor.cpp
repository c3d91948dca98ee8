#include "dmtp/async/DmtpFileIoExecutor.h"

#include "dmtp/async/detail/ProcessThreadPool.h"

#include <spdlog/spdlog.h>

#include <atomic>

namespace pelmo::dmtp {

namespace {

// Two threads: a slow disk delays one transfer without holding up every other one, and
// more would only compete for the same disk.
constexpr std::size_t kThreads = 2;

std::atomic<detail::ProcessThreadPool*> g_owner{nullptr};
std::atomic<asio::thread_pool*> g_executor{nullptr};

} // namespace

asio::thread_pool& DmtpFileIoExecutor::Instance() {
    // The logger is built before the threads, so that it is destroyed only after they are joined.
    static const bool built = (spdlog::default_logger(), true);
    static detail::ProcessThreadPool owner(kThreads, g_owner, g_executor);
    (void)built;
    return *g_executor.load();
}

void DmtpFileIoExecutor::Shutdown() {
    if (auto* owner = g_owner.load()) {
        owner->Shutdown();
    }
}

} // namespace pelmo::dmtp
