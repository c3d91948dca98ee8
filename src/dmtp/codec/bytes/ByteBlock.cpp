/*
 * Manages the rented array behind a block, with the cursor and length that describe it. Write asks
 * EnsureWritable for room, copies its bytes in and moves the cursor with Commit. Growing swaps the
 * array for a larger one, so spans and pointers taken earlier do not survive it. Release gives the
 * array back, and SetCapacity can rent another afterwards; Dispose also sets the flag that makes
 * the guarded methods throw.
 */
#include "dmtp/codec/bytes/ByteBlock.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelmo::dmtp {

namespace {

constexpr std::int64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kHeadroom = 104'857'600;

} // namespace

ByteBlock::ByteBlock(std::int32_t capacityHint, IArrayPool& pool) : pool_(&pool) {
    const auto array = pool_->Rent(capacityHint > 0 ? capacityHint : 16);
    buffer_ = array.Data;
    // The capacity is what the pool lent, not what was asked for: a hint of 100 gives 128 from the
    // bucket pool.
    capacity_ = array.Length;
}

ByteBlock::ByteBlock(ByteBlock&& other) noexcept
    : pool_(other.pool_), buffer_(other.buffer_), capacity_(other.capacity_), length_(other.length_),
      position_(other.position_), disposed_(other.disposed_), released_(other.released_.load()) {
    // Without this both blocks would return the same array. The source is not marked disposed, so
    // a later write to it rents a new one.
    other.buffer_ = nullptr;
    other.capacity_ = other.length_ = other.position_ = 0;
}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
    if (this != &other) {
        // The array held so far must go back to its own pool before pool_ is overwritten.
        Release();
        pool_ = other.pool_;
        buffer_ = other.buffer_;
        capacity_ = other.capacity_;
        length_ = other.length_;
        position_ = other.position_;
        disposed_ = other.disposed_;
        released_.store(other.released_.load());
        other.buffer_ = nullptr;
        other.capacity_ = other.length_ = other.position_ = 0;
    }
    return *this;
}

ByteBlock::~ByteBlock() {
    Release();
}

void ByteBlock::Release() noexcept {
    // Only the first call after a rent returns the array; SetCapacity sets the counter back to
    // zero for the next one.
    if (released_.fetch_add(1) == 0 && buffer_ != nullptr) {
        pool_->Return({buffer_, capacity_});
    }
    buffer_ = nullptr;
    capacity_ = length_ = position_ = 0;
}

void ByteBlock::Dispose() {
    if (disposed_) {
        return;
    }
    Release();
    disposed_ = true;
}

void ByteBlock::ThrowIfDisposed() const {
    if (disposed_) {
        throw ObjectDisposed("ByteBlock", this);
    }
}

void ByteBlock::SetCapacity(std::int32_t capacity, bool keep) {
    ThrowIfDisposed();
    if (capacity == capacity_ && buffer_ != nullptr) {
        return;
    }
    // The new array is rented before the old one goes back: the copy needs both, and a failed rent
    // leaves the block as it was.
    const auto array = pool_->Rent(capacity);
    if (keep && buffer_ != nullptr) {
        std::memcpy(array.Data, buffer_, static_cast<std::size_t>(std::min(std::max(length_, position_), array.Length)));
    }
    if (buffer_ != nullptr) {
        pool_->Return({buffer_, capacity_});
    }
    buffer_ = array.Data;
    capacity_ = array.Length;
    released_.store(0);
    // Shrinking clips both values: with 40 bytes written and a new capacity of 16, length ends at
    // 16.
    length_ = std::min(length_, capacity_);
    position_ = std::min(position_, capacity_);
}

void ByteBlock::SetLength(std::int32_t length) {
    ThrowIfDisposed();
    if (length > capacity_) {
        throw DmtpError("设置值超出容量");
    }
    if (length < 0) {
        throw ValueLessThanError("length", length, 0);
    }
    // The cursor stays where it is. Nothing clears the bytes that a longer length takes in, so the
    // caller must fill them.
    length_ = length;
}

// Reports bytes written directly into the span from GetSpan. The count is not checked here and
// must stay within that span.
void ByteBlock::Advance(std::int32_t count) {
    position_ += count;
    length_ = std::max(length_, position_);
}

void ByteBlock::Reset() {
    ThrowIfDisposed();
    position_ = length_ = 0;
}

void ByteBlock::EnsureWritable(std::int64_t count) {
    ThrowIfDisposed();
    if (buffer_ != nullptr && capacity_ - static_cast<std::int64_t>(position_) >= count) {
        return;
    }
    // Computed in 64 bits so that neither the sum nor the doubling wraps. With capacity 16, the
    // cursor at 10 and 30 bytes to write, 40 are needed and the size goes 16, 32, 64.
    const std::int64_t needed = static_cast<std::int64_t>(position_) + count;
    std::int64_t size = std::max<std::int64_t>(capacity_, 16);
    while (size < needed) {
        size *= 2;
    }
    // When doubling passes the 32-bit limit, the size becomes the need plus a fixed headroom: a
    // need of 1,200,000,000 gives 1,304,857,600. It throws if that is too large as well.
    if (size > kMaxCapacity) {
        size = needed + kHeadroom;
        if (size > kMaxCapacity) {
            throw ValueMoreThanError("capacity", size, kMaxCapacity);
        }
    }
    SetCapacity(static_cast<std::int32_t>(size), true);
}

std::span<std::uint8_t> ByteBlock::GetSpan(std::int32_t sizeHint) {
    // A negative hint counts as 0. The span covers all the free space, so it may be longer than
    // the hint, or empty when the block is full and the hint is 0.
    EnsureWritable(std::max(sizeHint, 0));
    return {buffer_ + position_, static_cast<std::size_t>(capacity_ - position_)};
}

std::span<const std::uint8_t> ByteBlock::Memory() const {
    ThrowIfDisposed();
    return {buffer_, static_cast<std::size_t>(length_)};
}

std::span<std::uint8_t> ByteBlock::TotalMemory() {
    ThrowIfDisposed();
    return {buffer_, static_cast<std::size_t>(capacity_)};
}

std::string ByteBlock::ToString() const {
    return ToValidUtf8({reinterpret_cast<const char*>(buffer_), static_cast<std::size_t>(length_)});
}

std::string ByteBlock::ToString(std::int32_t offset, std::int32_t length) const {
    ThrowIfDisposed();
    // The sum is widened to 64 bits, so a large offset and length cannot wrap round and pass the
    // test.
    if (offset < 0 || length < 0 || static_cast<std::int64_t>(offset) + length > length_) {
        throw ValueMoreThanError("length", static_cast<long long>(offset) + length, length_);
    }
    return ToValidUtf8({reinterpret_cast<const char*>(buffer_) + offset, static_cast<std::size_t>(length)});
}

void ByteBlock::Commit(std::int32_t count) {
    position_ += count;
    // Overwriting earlier bytes does not shorten the block: with length 10 and the cursor at 2,
    // committing 4 moves the cursor to 6 and leaves length at 10.
    length_ = std::max(length_, position_);
}

void ByteBlock::Write(std::span<const std::uint8_t> bytes) {
    ThrowIfDisposed();
    if (bytes.empty()) {
        return;
    }
    // Tested before the casts below, which would cut a larger size down to a wrong 32-bit count.
    if (bytes.size() > static_cast<std::size_t>(kMaxCapacity)) {
        throw ValueMoreThanError("count", static_cast<long long>(bytes.size()), kMaxCapacity);
    }
    EnsureWritable(static_cast<std::int64_t>(bytes.size()));
    std::memcpy(buffer_ + position_, bytes.data(), bytes.size());
    Commit(static_cast<std::int32_t>(bytes.size()));
}

void ByteBlock::Write(std::string_view bytes) {
    // The text goes in as raw bytes, with no length prefix and no UTF-8 check.
    Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace pelmo::dmtp
