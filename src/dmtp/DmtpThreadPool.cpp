#include "dmtp/DmtpThreadPool.h"

#include <algorithm>
#include <thread>

namespace pelmo::dmtp {

asio::thread_pool& DmtpThreadPool::Instance() {
    // Deliberately leaked: joining pool threads during static destruction would run
    // handlers against objects that are already gone.
    static auto* pool = new asio::thread_pool(std::clamp(std::thread::hardware_concurrency(), 2U, 8U));
    return *pool;
}

} // namespace pelmo::dmtp
