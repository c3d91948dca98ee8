#pragma once

#include "dmtp/codec/bytes/ArrayPool.h"
#include "dmtp/codec/bytes/DmtpDateTime.h"
#include "dmtp/codec/bytes/EndianType.h"
#include "dmtp/codec/bytes/FixedHeaderType.h"
#include "dmtp/codec/bytes/IPackage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::dmtp {

// A growable byte buffer with a cursor, backed by an array rented from a pool, with every
// wire encoding of the protocol. It is move-only: moving hands the buffer on and clears the
// source, so exactly one holder returns it. Held by value it is the "value block" (outgoing
// frames, the decoder's cache); held through std::unique_ptr it is the heap form.
//
// Every read is bounded by Length, never by the end of the rented array: pooled arrays come
// back uncleared, and the bytes past Length may belong to another connection.
class ByteBlock {
public:
    explicit ByteBlock(std::int32_t capacityHint = 0, IArrayPool& pool = SharedArrayPool());
    ByteBlock(ByteBlock&& other) noexcept;
    ByteBlock& operator=(ByteBlock&& other) noexcept;
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;
    ~ByteBlock();

    std::int32_t Capacity() const { return capacity_; }
    std::int32_t Length() const { return length_; }
    std::int32_t Position() const { return position_; }
    void SetPosition(std::int32_t position) { position_ = position; }
    std::int32_t CanReadLength() const { return length_ - position_; }
    bool IsDisposed() const { return disposed_; }

    void SetCapacity(std::int32_t capacity, bool keep = false);
    void SetLength(std::int32_t length);
    void Advance(std::int32_t count);
    void Reset();
    // Grows so that `sizeHint` bytes are free after Position; returns Position .. end.
    std::span<std::uint8_t> GetSpan(std::int32_t sizeHint);
    // The written bytes, 0 .. Length.
    std::span<const std::uint8_t> Memory() const;
    std::span<std::uint8_t> TotalMemory();
    std::string ToString() const;
    std::string ToString(std::int32_t offset, std::int32_t length) const;
    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view bytes);
    void Dispose();

    void WriteByte(std::uint8_t value);
    std::uint8_t ReadByte();
    void WriteBoolean(bool value);
    bool ReadBoolean();
    void WriteUInt16(std::uint16_t value, EndianType endian = EndianType::Little);
    std::uint16_t ReadUInt16();
    void WriteInt32(std::int32_t value, EndianType endian = EndianType::Little);
    std::int32_t ReadInt32();
    void WriteInt64(std::int64_t value);
    std::int64_t ReadInt64();
    void WriteDateTime(DmtpDateTime value);
    DmtpDateTime ReadDateTime();

    void WriteString(std::optional<std::string_view> value, FixedHeaderType headerType);
    std::optional<std::string> ReadString(FixedHeaderType headerType);

    // Answers how many bytes were written (1 to 5).
    int WriteVarUInt32(std::uint32_t value);
    std::uint32_t ReadVarUInt32();

    void WriteByteBlock(const ByteBlock* block);
    // The same encoding as WriteByteBlock, from bytes held elsewhere; nullopt writes a null block.
    void WriteByteBlockMemory(std::optional<std::span<const std::uint8_t>> bytes);
    std::unique_ptr<ByteBlock> ReadByteBlock();
    // A block's bytes inside this block, without a copy; valid while this block lives unchanged.
    std::optional<std::span<const std::uint8_t>> ReadByteBlockMemory();

    void WriteBytesPackage(std::optional<std::span<const std::uint8_t>> bytes);
    void WriteBytesPackage(const std::uint8_t* array, std::int32_t offset, std::int32_t count);
    std::optional<std::vector<std::uint8_t>> ReadBytesPackage();
    // The bytes inside this block, without a copy; valid while the block lives unchanged.
    std::optional<std::span<const std::uint8_t>> ReadBytesPackageMemory();

    void WriteIsNull(const IPackage* package);
    bool ReadIsNull();
    void WritePackage(const IPackage* package);
    template <typename T> std::unique_ptr<T> ReadPackage() {
        if (ReadIsNull()) {
            return nullptr;
        }
        auto package = std::make_unique<T>();
        package->Unpackage(*this);
        return package;
    }

private:
    void EnsureWritable(std::int64_t count);
    void ThrowIfDisposed() const;
    void RequireReadable(std::int32_t width) const;
    void Commit(std::int32_t count);
    std::string TakeText(std::int32_t count);
    void Release() noexcept;

    IArrayPool* pool_;
    std::uint8_t* buffer_ = nullptr;
    std::int32_t capacity_ = 0;
    std::int32_t length_ = 0;
    std::int32_t position_ = 0;
    bool disposed_ = false;
    std::atomic<int> released_{0};
};

} // namespace pelmo::dmtp
