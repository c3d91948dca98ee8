/*
 * Checks that a pool hands out arrays of power-of-two length, gives a returned array to a later
 * request of the same size class, and stops keeping arrays at either of two bounds. RetainedBytes
 * is the shared measure: it rises when Return keeps an array and falls when Rent takes a kept one
 * back out.
 */
#include "dmtp/codec/bytes/ArrayPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmo::dmtp {
namespace {

TEST(ArrayPoolTest, RentsPowersOfTwoAndReusesWhatComesBack) {
    BucketArrayPool pool;
    const auto first = pool.Rent(1000);
    EXPECT_EQ(first.Length, 1024);
    pool.Return(first);
    EXPECT_EQ(pool.RetainedBytes(), 1024);
    const auto again = pool.Rent(600);
    EXPECT_EQ(again.Data, first.Data);
    EXPECT_EQ(pool.RetainedBytes(), 0);
    pool.Return(again);
    // Arrays beyond the largest bucket are never kept.
    pool.Return(pool.Rent((1 << BucketArrayPool::LargestShift) + 1));
    EXPECT_EQ(pool.RetainedBytes(), 1024);
}

TEST(ArrayPoolTest, KeepsNoMoreThanItsBoundInBytesOrArraysPerSize) {
    struct Case {
        std::int64_t bound;
        std::int32_t length;
        int returned;
        std::int64_t kept;
    } cases[] = {
        {1 << 20, 256 * 1024, 8, 1 << 20},                               // the byte bound: four of eight
        {1 << 30, 16, 100, 16 * 32},                                     // the per-size bound: 32 arrays
        {0, 64, 3, 0},                                                   // a pool that keeps nothing
        {BucketArrayPool::DefaultMaxRetainedBytes, 1 << 24, 3, 2 << 24}, // two 16 MiB arrays
    };
    for (const auto& c : cases) {
        BucketArrayPool pool(c.bound);
        std::vector<PooledArray> rented;
        // All arrays are rented before one goes back; returning inside this loop would let the
        // next Rent take the same array again, and no bound would be reached.
        for (int i = 0; i < c.returned; ++i) {
            rented.push_back(pool.Rent(c.length));
        }
        for (const auto& array : rented) {
            pool.Return(array);
        }
        EXPECT_EQ(pool.RetainedBytes(), c.kept) << c.bound << " " << c.length;
    }
}

} // namespace
} // namespace pelmo::dmtp
