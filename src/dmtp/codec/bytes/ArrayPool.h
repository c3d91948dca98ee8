#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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

// Power-of-two buckets, thread-safe. What it keeps for reuse is bounded in bytes as well as in
// arrays per size, so a burst of large frames does not stay resident for the process's life;
// arrays beyond the largest bucket are never kept.
class BucketArrayPool final : public IArrayPool {
public:
    static constexpr int SmallestShift = 4; // 16 bytes
    static constexpr int LargestShift = 24; // 16 MiB: a full frame body plus its header fits
    static constexpr std::size_t ArraysPerBucket = 32;
    static constexpr std::int64_t DefaultMaxRetainedBytes = 32 * 1024 * 1024;

    explicit BucketArrayPool(std::int64_t maxRetainedBytes = DefaultMaxRetainedBytes)
        : maxRetainedBytes_(maxRetainedBytes) {}
    ~BucketArrayPool() override;
    BucketArrayPool(const BucketArrayPool&) = delete;
    BucketArrayPool& operator=(const BucketArrayPool&) = delete;

    PooledArray Rent(std::int32_t minimumLength) override;
    void Return(PooledArray array) override;
    // The bytes kept for reuse now.
    std::int64_t RetainedBytes() const;

private:
    struct Bucket {
        std::vector<std::uint8_t*> arrays;
    };

    const std::int64_t maxRetainedBytes_;
    mutable std::mutex lock_;
    std::int64_t retainedBytes_ = 0;
    std::array<Bucket, LargestShift - SmallestShift + 1> buckets_;
};

// The process-wide pool.
IArrayPool& SharedArrayPool();

} // namespace pelmo::dmtp
