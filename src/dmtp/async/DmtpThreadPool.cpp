#include "dmtp/async/DmtpThreadPool.h"

#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/async/detail/ProcessThreadPool.h"

#include "dmtp/codec/bytes/ArrayPool.h"
#include "dmtp/codec/bytes/EndianBitConverter.h"
#include "dmtp/codec/packages/RouteType.h"

#include <spdlog/spdlog.h>

#include <atomic>

namespace pelmo::dmtp {

namespace {

// A desktop client holds tens of links that are idle most of the time and whose handlers only
// parse and post; blocking file work has threads of its own (DmtpFileIoExecutor). One thread
// parked on the io_context serves them all: every further thread adds a wake-up and a
// hand-over to most completions (measured with 50 idle links: five times the context switches
// and twice the CPU with two threads).
constexpr std::size_t kThreads = 1;

// Plain pointers survive static destruction: a late caller still finds the (stopped) pool,
// and a late Shutdown finds nothing left to do.
std::atomic<detail::ProcessThreadPool*> g_owner{nullptr};
std::atomic<asio::thread_pool*> g_pool{nullptr};

// Statics are destroyed in the reverse order of their construction. What pool handlers reach
// at process scope is therefore built before the pool, so that it is destroyed only after the
// pool's threads have been joined: a frame's byte block going back to an already destroyed
// array pool at exit was a pure virtual call.
bool BuildWhatHandlersReach() {
    SharedArrayPool();
    EndianBitConverter::GetBitConverter(EndianType::Little);
    RouteType::Ping();
    RouteType::CreateChannel();
    RouteType::Rpc();
    RouteType::PullFile();
    RouteType::PushFile();
    spdlog::default_logger();
    return true;
}

} // namespace

asio::thread_pool& DmtpThreadPool::Instance() {
    static const bool built = BuildWhatHandlersReach();
    static detail::ProcessThreadPool owner(kThreads, g_owner, g_pool);
    (void)built;
    return *g_pool.load();
}

bool DmtpThreadPool::Runs(const asio::execution_context& context) {
    return g_pool.load() == &context;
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
