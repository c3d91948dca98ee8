#pragma once

#include <cstdint>
#include <string_view>

namespace pelmo::dmtp {

// The outcome that operations return to their callers.
enum class ResultCode : std::uint8_t {
    Default = 0,
    Success = 1,
    Error = 2,
    Exception = 3,
    Failure = 4,
    Overtime = 5,
    Canceled = 6,
    Disposed = 7,
};

std::string_view ToString(ResultCode code);

} // namespace pelmo::dmtp
