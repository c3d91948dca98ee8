/*
 * Gives the four transfer kinds fixed 32-bit values, so reordering the names changes nothing.
 */
#pragma once

#include <cstdint>

namespace pelmo::dmtp {

enum class TransferType : std::int32_t {
    Push = 0,
    Pull = 1,
    SmallPush = 2,
    SmallPull = 3,
};

} // namespace pelmo::dmtp
