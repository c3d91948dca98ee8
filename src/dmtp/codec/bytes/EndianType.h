#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// Byte order of a value; never sent.
enum class EndianType : std::uint8_t {
    Little = 0,
    Big = 1,
    LittleSwap = 2,
    BigSwap = 3,
};

} // namespace pelmo::dmtp
