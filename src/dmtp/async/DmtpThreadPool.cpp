#include "dmtp/async/DmtpThreadPool.h"

#include "dmtp/async/DmtpFileIoExecutor.h"

#include "dmtp/codec/bytes/ArrayPool.h"
#include "dmtp/codec/bytes/EndianBitConverter.h"
#include "dmtp/codec/packages/RouteType.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>

namespace pelmo::dmtp {

namespace {

class PoolOwner;

constexpr std::size_t kThreads = 1;

// Plain pointers survive static destruction: a late caller still finds the (stopped) pool,
// and a late Shutdown finds nothing left to do.
std::atomic<PoolOwner*> g_owner{nullptr};
std::atomic<asio::thread_pool*> g_pool{nullptr};

class PoolOwner {
public:
    PoolOwner() {
        // Statics are destroyed in the reverse order of their construction. What pool
        // handlers reach at process scope is therefore built here, before the pool, so
        // that it is destroyed only after the destructor below has joined the threads: a
        // frame's byte block going back to an already destroyed array pool at exit was a
        // pure virtual call.
        SharedArrayPool();
        EndianBitConverter::GetBitConverter(EndianType::Little);
        RouteType::Ping();
        RouteType::CreateChannel();
        RouteType::Rpc();
        RouteType::PullFile();
        RouteType::PushFile();
        spdlog::default_logger();
        // A desktop client holds tens of links that are idle most of the time and whose
        // handlers only parse and post; blocking file work has threads of its own
        // (DmtpFileIoExecutor). One thread parked on the io_context serves them all: every
        // further thread adds a wake-up and a hand-over to most completions (measured with 50
        // idle links: five times the context switches and twice the CPU with two threads).
        pool_ = new asio::thread_pool(kThreads);
        g_pool.store(pool_);
        g_owner.store(this);
    }

    ~PoolOwner() {
        Shutdown();
        g_owner.store(nullptr);
    }

    PoolOwner(const PoolOwner&) = delete;
    PoolOwner& operator=(const PoolOwner&) = delete;

    void Shutdown() {
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        pool_->stop();
        // A pool thread that ends the process cannot wait for itself; stopping is all it
        // can do.
        if (!pool_->get_executor().running_in_this_thread()) {
            pool_->join();
        }
    }

private:
    std::mutex lock_;
    bool stopped_ = false;
    // Never deleted: that would destroy the queued handlers, whose destructors may reach
    // objects that static destruction has already taken down.
    asio::thread_pool* pool_ = nullptr;
};

} // namespace

asio::thread_pool& DmtpThreadPool::Instance() {
    static PoolOwner owner;
    return *g_pool.load();
}

void DmtpThreadPool::Shutdown() {
    if (auto* owner = g_owner.load()) {
        owner->Shutdown();
    }
    // The pool's handlers hand blocking file work to these threads; with the pool joined,
    // nothing new arrives there.
    DmtpFileIoExecutor::Shutdown();
}

} // namespace pelmo::dmtp
