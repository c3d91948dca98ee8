/*
 * Suspends the frame's dispatch until the idle event is set.
 */
#include "dmtp/files/transfer/SectionArrival.h"

namespace pelmo::dmtp {

asio::awaitable<void> SectionArrival::WaitUntilIdle() {
    co_await idle_.WaitAsync();
}

} // namespace pelmo::dmtp
