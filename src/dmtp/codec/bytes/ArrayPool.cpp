/*
 * Lends byte arrays from lists of power-of-two sizes and takes them back for reuse while the
 * limits allow. Rent rounds a request up to a bucket's size and allocates when that bucket is
 * empty. Return finds the bucket from the array's length, so the length must come back as it was
 * lent. One mutex guards the lists and the retained total, while arrays are allocated and deleted
 * outside it.
 */
#include "dmtp/codec/bytes/ArrayPool.h"

#include <bit>

namespace pelmo::dmtp {

BucketArrayPool::~BucketArrayPool() {
    for (auto& bucket : buckets_) {
        for (auto* array : bucket.arrays) {
            delete[] array;
        }
    }
}

PooledArray BucketArrayPool::Rent(std::int32_t minimumLength) {
    const auto wanted = static_cast<std::uint32_t>(minimumLength < 16 ? 16 : minimumLength);
    // Subtracting one keeps exact powers in their own bucket: 16 gives shift 4 and 16 bytes, 17
    // gives shift 5 and 32 bytes.
    const int shift = std::bit_width(wanted - 1);
    if (shift > LargestShift) {
        return {new std::uint8_t[wanted], static_cast<std::int32_t>(wanted)};
    }
    const auto length = std::int32_t{1} << shift;
    auto& bucket = buckets_[static_cast<std::size_t>(shift - SmallestShift)];
    {
        std::lock_guard guard(lock_);
        if (!bucket.arrays.empty()) {
            auto* array = bucket.arrays.back();
            bucket.arrays.pop_back();
            retainedBytes_ -= length;
            return {array, length};
        }
    }
    return {new std::uint8_t[static_cast<std::size_t>(length)], length};
}

void BucketArrayPool::Return(PooledArray array) {
    if (array.Data == nullptr) {
        return;
    }
    const auto length = static_cast<std::uint32_t>(array.Length);
    const int shift = std::bit_width(length) - 1;
    if (std::has_single_bit(length) && shift >= SmallestShift && shift <= LargestShift) {
        auto& bucket = buckets_[static_cast<std::size_t>(shift - SmallestShift)];
        std::lock_guard guard(lock_);
        // Both limits must hold; an array that would exceed either is deleted below.
        if (bucket.arrays.size() < ArraysPerBucket && retainedBytes_ + array.Length <= maxRetainedBytes_) {
            bucket.arrays.push_back(array.Data);
            retainedBytes_ += array.Length;
            return;
        }
    }
    delete[] array.Data;
}

std::int64_t BucketArrayPool::RetainedBytes() const {
    std::lock_guard guard(lock_);
    return retainedBytes_;
}

IArrayPool& SharedArrayPool() {
    static BucketArrayPool pool;
    return pool;
}

} // namespace pelmo::dmtp
