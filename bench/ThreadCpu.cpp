/*
 * Reads a thread's scheduler figures and names file systems, to give measurements their context.
 * The figures are running totals, so the cost of an interval is the difference between two calls
 * to Take.
 */
#include "ThreadCpu.h"

#include "BenchLink.h"

#include "dmtp/async/DmtpThreadPool.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace pelmo::bench {

namespace {

// The id is read inside the coroutine, after the post, because gettid names whichever thread calls
// it.
asio::awaitable<pid_t> CurrentThreadOnThePool() {
    co_await asio::post(dmtp::DmtpThreadPool::Executor(), asio::use_awaitable);
    co_return static_cast<pid_t>(::syscall(SYS_gettid));
}

} // namespace

ThreadCpu ThreadCpu::Take(pid_t thread) {
    ThreadCpu figures;
    std::ifstream stats("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    unsigned long long runNanos = 0;
    unsigned long long waitNanos = 0;
    // If the file cannot be read, both figures stay 0, just as for a thread that has not run.
    if (stats >> runNanos >> waitNanos) {
        figures.runSeconds = static_cast<double>(runNanos) / 1e9;
        figures.waitSeconds = static_cast<double>(waitNanos) / 1e9;
    }
    return figures;
}

pid_t ThreadCpu::ProtocolThread() {
    return Await(CurrentThreadOnThePool());
}

std::string FileSystemName(const std::string& folder) {
    struct statfs facts {};
    if (::statfs(folder.c_str(), &facts) != 0) {
        return "unknown";
    }
    switch (static_cast<unsigned long>(facts.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x794C7630:
        return "overlayfs";
    default:
        break;
    }
    // Room for the prefix, 16 hex digits and the terminator, 25 characters at most.
    char magic[32];
    std::snprintf(magic, sizeof magic, "magic 0x%lx", static_cast<unsigned long>(facts.f_type));
    return magic;
}

} // namespace pelmo::bench
