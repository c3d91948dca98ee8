#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// An array rented from a pool; `Length` may exceed what was asked for.
struct PooledArray {
    std::uint8_t* Data = nullptr;
    std::int32_t Length = 0;
};

// Backing store of every byte block. Arrays come back uncleared, so a block must never
// expose bytes beyond what it wrote or received.
class IArrayPool {
public:
    virtual ~IArrayPool() = default;
    virtual PooledArray Rent(std::int32_t minimumLength) = 0;
    virtual void Return(PooledArray array) = 0;
};

// The process-wide pool: power-of-two buckets, thread-safe; large arrays are not kept.
IArrayPool& SharedArrayPool();

} // namespace pelmo::dmtp
