#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// How an asynchronous wait ended.
enum class AsyncWaitResult : std::uint8_t {
    Signaled,
    TimedOut,
    Canceled, // the awaiting operation was cancelled through its cancellation slot
    Disposed,
};

} // namespace pelmo::dmtp
