#pragma once

#include "dmtp/codec/bytes/ArrayPool.h"

#include <cstddef>
#include <cstdint>

namespace pelmo::dmtp::test {

// An array pool that counts what is rented and what comes back, so a test can see a buffer
// return exactly once.
class CountingPool final : public IArrayPool {
public:
    PooledArray Rent(std::int32_t minimumLength) override {
        ++rented;
        return {new std::uint8_t[static_cast<std::size_t>(minimumLength)], minimumLength};
    }
    void Return(PooledArray array) override {
        ++returned;
        delete[] array.Data;
    }
    int rented = 0;
    int returned = 0;
};

} // namespace pelmo::dmtp::test
