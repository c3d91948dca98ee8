#include "dmtp/codec/bytes/ArrayPool.h"

#include <array>
#include <bit>
#include <mutex>
#include <new>
#include <vector>

namespace pelmo::dmtp {

namespace {

class BucketArrayPool final : public IArrayPool {
    static constexpr int kSmallestShift = 4; // 16 bytes
    static constexpr int kLargestShift = 24; // 16 MiB: a full frame body plus its header fits
    static constexpr std::size_t kArraysPerBucket = 32;

    struct Bucket {
        std::mutex lock;
        std::vector<std::uint8_t*> arrays;
    };

public:
    ~BucketArrayPool() override {
        for (auto& bucket : buckets_) {
            for (auto* array : bucket.arrays) {
                delete[] array;
            }
        }
    }

    PooledArray Rent(std::int32_t minimumLength) override {
        const auto wanted = static_cast<std::uint32_t>(minimumLength < 16 ? 16 : minimumLength);
        const int shift = std::bit_width(wanted - 1);
        if (shift > kLargestShift) {
            return {new std::uint8_t[wanted], static_cast<std::int32_t>(wanted)};
        }
        const auto length = std::int32_t{1} << shift;
        auto& bucket = buckets_[static_cast<std::size_t>(shift - kSmallestShift)];
        {
            std::lock_guard guard(bucket.lock);
            if (!bucket.arrays.empty()) {
                auto* array = bucket.arrays.back();
                bucket.arrays.pop_back();
                return {array, length};
            }
        }
        return {new std::uint8_t[static_cast<std::size_t>(length)], length};
    }

    void Return(PooledArray array) override {
        if (array.Data == nullptr) {
            return;
        }
        const auto length = static_cast<std::uint32_t>(array.Length);
        const int shift = std::bit_width(length) - 1;
        if (std::has_single_bit(length) && shift >= kSmallestShift && shift <= kLargestShift) {
            auto& bucket = buckets_[static_cast<std::size_t>(shift - kSmallestShift)];
            std::lock_guard guard(bucket.lock);
            if (bucket.arrays.size() < kArraysPerBucket) {
                bucket.arrays.push_back(array.Data);
                return;
            }
        }
        delete[] array.Data;
    }

private:
    std::array<Bucket, kLargestShift - kSmallestShift + 1> buckets_;
};

} // namespace

IArrayPool& SharedArrayPool() {
    static BucketArrayPool pool;
    return pool;
}

} // namespace pelmo::dmtp
