#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// Width of a text's length prefix in bytes; a value other than 1 or 2 counts as 4.
enum class FixedHeaderType : std::uint8_t {
    Byte = 1,
    Ushort = 2,
    Int = 4,
};

} // namespace pelmo::dmtp
