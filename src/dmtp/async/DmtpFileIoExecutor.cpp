#include "dmtp/async/DmtpFileIoExecutor.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>

namespace pelmo::dmtp {

namespace {

class FileIoOwner;

std::atomic<FileIoOwner*> g_owner{nullptr};
std::atomic<asio::thread_pool*> g_executor{nullptr};

// Two threads: a slow disk delays one transfer without holding up every other one, and
// more would only compete for the same disk.
constexpr std::size_t kThreads = 2;

class FileIoOwner {
public:
    FileIoOwner() {
        // Built before the threads, so destroyed only after they have been joined.
        spdlog::default_logger();
        executor_ = new asio::thread_pool(kThreads);
        g_executor.store(executor_);
        g_owner.store(this);
    }

    ~FileIoOwner() {
        Shutdown();
        g_owner.store(nullptr);
    }

    FileIoOwner(const FileIoOwner&) = delete;
    FileIoOwner& operator=(const FileIoOwner&) = delete;

    void Shutdown() {
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        executor_->stop();
        if (!executor_->get_executor().running_in_this_thread()) {
            executor_->join();
        }
    }

private:
    std::mutex lock_;
    bool stopped_ = false;
    // Never deleted, for the same reason as the protocol's thread pool: queued work may
    // reach objects that static destruction has already taken down.
    asio::thread_pool* executor_ = nullptr;
};

} // namespace

asio::thread_pool& DmtpFileIoExecutor::Instance() {
    static FileIoOwner owner;
    return *g_executor.load();
}

void DmtpFileIoExecutor::Shutdown() {
    if (auto* owner = g_owner.load()) {
        owner->Shutdown();
    }
}

} // namespace pelmo::dmtp
