#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// How a pooled file was opened; fixed for the life of its storage.
enum class FileAccess : std::uint8_t {
    Read = 1,
    Write = 2,
};

} // namespace pelmo::dmtp
