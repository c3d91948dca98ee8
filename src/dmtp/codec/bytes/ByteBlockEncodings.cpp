/*
 * Stores values as bytes at the block's cursor and reads them back. A primitive write reserves
 * room, stores its bytes at position_ and then calls Commit; a primitive read checks that enough
 * bytes are left before it moves position_. Strings, nested blocks and packages build on these: a
 * length or marker first, then the content, with a prefix value set aside for null so that null
 * and empty stay distinct. The bytes carry no type information, so reads must follow the order and
 * header types of the writes.
 */
#include "dmtp/codec/bytes/ByteBlock.h"

#include "dmtp/codec/bytes/EndianBitConverter.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>

// The wire encodings of ByteBlock: fixed-width integers, date-times, prefixed strings,
// variable-length integers, nested blocks and packages. The buffer and cursor are in ByteBlock.cpp.

namespace pelmo::dmtp {

namespace {

// Positions and counts are signed 32-bit, which bounds a nested block or bytes package. For a
// package it also keeps the count prefix non-negative, since a negative one reads as null.
constexpr std::int64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();

// WriteString and ReadString both take the prefix width from here, so an undefined header type
// still gives the two sides the same layout.
int PrefixWidth(FixedHeaderType type) {
    switch (type) {
    case FixedHeaderType::Byte:
        return 1;
    case FixedHeaderType::Ushort:
        return 2;
    default:
        return 4;
    }
}

const EndianBitConverter& Little() {
    return EndianBitConverter::GetBitConverter(EndianType::Little);
}
const EndianBitConverter& Big() {
    return EndianBitConverter::GetBitConverter(EndianType::Big);
}

} // namespace

// Throws before the caller has touched position_, so a fixed-width read that fails leaves the
// cursor where it was.
void ByteBlock::RequireReadable(std::int32_t width) const {
    if (CanReadLength() < width) {
        throw ValueLessThanError("size", CanReadLength(), width);
    }
}

void ByteBlock::WriteByte(std::uint8_t value) {
    EnsureWritable(1);
    buffer_[position_] = value;
    Commit(1);
}

std::uint8_t ByteBlock::ReadByte() {
    RequireReadable(1);
    return buffer_[position_++];
}

void ByteBlock::WriteBoolean(bool value) {
    WriteByte(value ? 1 : 0);
}

// Accepts any non-zero byte as true, unlike ReadIsNull, which rejects everything but 0 and 1.
bool ByteBlock::ReadBoolean() {
    return ReadByte() != 0;
}

// ReadUInt16 takes no order and assumes little-endian: 0x0102 written as Big goes out as 01 02 and
// would come back as 0x0201. The same holds for WriteInt32 and ReadInt32.
void ByteBlock::WriteUInt16(std::uint16_t value, EndianType endian) {
    const auto& converter = EndianBitConverter::GetBitConverter(endian);
    EnsureWritable(2);
    converter.UnsafeWriteBytes(buffer_ + position_, value);
    Commit(2);
}

std::uint16_t ByteBlock::ReadUInt16() {
    RequireReadable(2);
    const auto value = Little().UnsafeTo<std::uint16_t>(buffer_ + position_);
    position_ += 2;
    return value;
}

void ByteBlock::WriteInt32(std::int32_t value, EndianType endian) {
    const auto& converter = EndianBitConverter::GetBitConverter(endian);
    EnsureWritable(4);
    converter.UnsafeWriteBytes(buffer_ + position_, value);
    Commit(4);
}

std::int32_t ByteBlock::ReadInt32() {
    RequireReadable(4);
    const auto value = Little().UnsafeTo<std::int32_t>(buffer_ + position_);
    position_ += 4;
    return value;
}

void ByteBlock::WriteInt64(std::int64_t value) {
    EnsureWritable(8);
    Little().UnsafeWriteBytes(buffer_ + position_, value);
    Commit(8);
}

std::int64_t ByteBlock::ReadInt64() {
    RequireReadable(8);
    const auto value = Little().UnsafeTo<std::int64_t>(buffer_ + position_);
    position_ += 8;
    return value;
}

// Date-times travel big-endian, unlike the integers read here, so the two kind bits sit at the top
// of the first byte: a UTC word starts with a byte from 0x40 to 0x7F. ReadDateTime must use the
// same order.
void ByteBlock::WriteDateTime(DmtpDateTime value) {
    EnsureWritable(8);
    Big().UnsafeWriteBytes(buffer_ + position_, value.Word());
    Commit(8);
}

DmtpDateTime ByteBlock::ReadDateTime() {
    RequireReadable(8);
    const auto word = Big().UnsafeTo<std::uint64_t>(buffer_ + position_);
    position_ += 8;
    return DmtpDateTime::FromWord(word);
}

void ByteBlock::WriteString(std::optional<std::string_view> value, FixedHeaderType headerType) {
    const int width = PrefixWidth(headerType);
    // Null is the largest value its prefix can take (for four bytes, the largest signed one), with
    // no content after it. ReadString compares against the same three constants, so change them
    // together.
    if (!value) {
        switch (width) {
        case 1:
            WriteByte(0xFF);
            break;
        case 2:
            WriteUInt16(0xFFFF);
            break;
        default:
            WriteInt32(0x7FFFFFFF);
            break;
        }
        return;
    }
    // A text that is not valid UTF-8 goes out with replacement characters, as the peer
    // would read it anyway.
    std::string repaired;
    std::string_view text = *value;
    if (!IsValidUtf8(text)) {
        repaired = ToValidUtf8(text);
        text = repaired;
    }
    // Measured after the repair, which can lengthen the text: one invalid byte may become a
    // three-byte replacement character.
    const auto m = static_cast<std::int64_t>(text.size());
    const std::int64_t limit = width == 1 ? 255 : width == 2 ? 65'535 : 2'147'483'647;
    // The limit itself is refused because that prefix means null. With a one-byte prefix 254 bytes
    // fit, while 255 would be written as 0xFF and read back as null.
    if (m >= limit) {
        throw ValueMoreThanError("value", m, limit);
    }
    if (m == 0) {
        switch (width) {
        case 1:
            WriteByte(0);
            break;
        case 2:
            WriteUInt16(0);
            break;
        default:
            WriteInt32(0);
            break;
        }
        return;
    }
    // Reserves prefix and text together, because the text is copied in before the prefix is
    // written. A UTF-16 unit needs at most three UTF-8 bytes and the prefix at most four, so 3 *
    // units + 7 suffices: "abc" with a four-byte prefix reserves 16 and uses 7.
    EnsureWritable(3 * static_cast<std::int64_t>(Utf16Length(text)) + 7);
    std::memcpy(buffer_ + position_ + width, text.data(), text.size());
    switch (width) {
    case 1:
        WriteByte(static_cast<std::uint8_t>(m));
        break;
    case 2:
        WriteUInt16(static_cast<std::uint16_t>(m));
        break;
    default:
        WriteInt32(static_cast<std::int32_t>(m));
        break;
    }
    // The prefix write committed its own bytes; this accounts for the text already lying behind
    // them.
    Commit(static_cast<std::int32_t>(m));
}

std::string ByteBlock::TakeText(std::int32_t count) {
    // A four-byte prefix can be negative, and a negative count would pass the length comparison
    // and then turn into a huge size_t. The prefix is already consumed when this throws.
    if (count < 0 || CanReadLength() < count) {
        throw ValueLessThanError("size", CanReadLength(), count);
    }
    auto text =
        ToValidUtf8({reinterpret_cast<const char*>(buffer_) + position_, static_cast<std::size_t>(count)});
    // Moves by the encoded count, not by text.size(), which differs when the repair replaced
    // invalid bytes.
    position_ += count;
    return text;
}

std::optional<std::string> ByteBlock::ReadString(FixedHeaderType headerType) {
    switch (PrefixWidth(headerType)) {
    case 1: {
        const auto count = ReadByte();
        if (count == 0xFF) {
            return std::nullopt;
        }
        return TakeText(count);
    }
    case 2: {
        const auto count = ReadUInt16();
        if (count == 0xFFFF) {
            return std::nullopt;
        }
        return TakeText(count);
    }
    default: {
        const auto count = ReadInt32();
        if (count == 0x7FFFFFFF) {
            return std::nullopt;
        }
        return TakeText(count);
    }
    }
}

// Emits seven bits a byte, lowest first, with 0x80 set on every byte but the last. 300 gives 0xAC
// (44 with the flag) and then 0x02. Five bytes are reserved because 32 bits need at most five
// groups.
int ByteBlock::WriteVarUInt32(std::uint32_t value) {
    EnsureWritable(5);
    int written = 0;
    while (value >= 0x80) {
        buffer_[position_ + written++] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    buffer_[position_ + written++] = static_cast<std::uint8_t>(value);
    Commit(written);
    return written;
}

// Reverses WriteVarUInt32: AC 02 gives 44 + (2 << 7) = 300. The cursor moves only once the last
// byte is found, so a truncated or oversized number leaves it in place.
std::uint32_t ByteBlock::ReadVarUInt32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        // The encoded length is unknown until a byte without 0x80 turns up, so each byte needs its
        // own bounds check.
        if (position_ + i >= length_) {
            throw ValueLessThanError("size", CanReadLength(), i + 1);
        }
        const auto byte = buffer_[position_ + i];
        // The fifth byte holds the top four bits; anything more does not fit 32 bits.
        if (i == 4 && byte > 0x0F) {
            throw ValueMoreThanError("VarUInt32", byte, 0x0F);
        }
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            position_ += i + 1;
            return value;
        }
    }
    throw ValueMoreThanError("VarUInt32", 6, 5);
}

// Null becomes the prefix 0, which ReadByteBlock turns back into nullptr. The disposed check comes
// before the prefix, so a failure there writes nothing.
void ByteBlock::WriteByteBlock(const ByteBlock* block) {
    if (block == nullptr) {
        WriteVarUInt32(0);
        return;
    }
    block->ThrowIfDisposed();
    WriteByteBlockMemory(block->Memory());
}

void ByteBlock::WriteByteBlockMemory(std::optional<std::span<const std::uint8_t>> bytes) {
    if (!bytes) {
        WriteVarUInt32(0);
        return;
    }
    if (bytes->size() > static_cast<std::size_t>(kMaxCapacity)) {
        throw ValueMoreThanError("count", static_cast<long long>(bytes->size()), kMaxCapacity);
    }
    // The prefix is the length plus one, leaving 0 for null: an empty span sends 1, and 127 bytes
    // send 128, which already takes two prefix bytes. The largest accepted length plus one still
    // fits 32 unsigned bits.
    WriteVarUInt32(static_cast<std::uint32_t>(bytes->size()) + 1);
    Write(*bytes);
}

std::unique_ptr<ByteBlock> ByteBlock::ReadByteBlock() {
    const auto bytes = ReadByteBlockMemory();
    if (!bytes) {
        return nullptr;
    }
    // Copies the bytes into a block of its own, so the result does not depend on this block's
    // buffer. The rewind lets the caller read from the first byte; an empty block comes back as
    // non-null.
    auto block = std::make_unique<ByteBlock>(static_cast<std::int32_t>(bytes->size()), *pool_);
    block->Write(*bytes);
    block->SetPosition(0);
    return block;
}

std::optional<std::span<const std::uint8_t>> ByteBlock::ReadByteBlockMemory() {
    const auto encoded = ReadVarUInt32();
    if (encoded == 0) {
        return std::nullopt;
    }
    // Needs 64 bits: a prefix of 0xFFFFFFFF gives 4294967294 here, which as a 32-bit int would be
    // -2 and slip past the check below.
    const auto count = static_cast<std::int64_t>(encoded) - 1;
    if (count > CanReadLength()) {
        throw ValueLessThanError("size", CanReadLength(), count);
    }
    // A view into this block's own buffer, not a copy; it must not be used once that buffer is
    // overwritten, replaced or released.
    std::span<const std::uint8_t> bytes(buffer_ + position_, static_cast<std::size_t>(count));
    position_ += static_cast<std::int32_t>(count);
    return bytes;
}

// Uses a plain four-byte count with -1 for null, not the length-plus-one prefix of
// WriteByteBlockMemory, so the two forms cannot be read by each other's readers.
void ByteBlock::WriteBytesPackage(std::optional<std::span<const std::uint8_t>> bytes) {
    if (!bytes) {
        WriteInt32(-1);
        return;
    }
    if (bytes->size() > static_cast<std::size_t>(kMaxCapacity)) {
        throw ValueMoreThanError("count", static_cast<long long>(bytes->size()), kMaxCapacity);
    }
    WriteInt32(static_cast<std::int32_t>(bytes->size()));
    Write(*bytes);
}

void ByteBlock::WriteBytesPackage(const std::uint8_t* array, std::int32_t offset, std::int32_t count) {
    // A null array is written as null whatever offset and count say, because this test comes
    // first.
    if (array == nullptr) {
        WriteBytesPackage(std::nullopt);
        return;
    }
    if (offset < 0 || count < 0) {
        throw ValueLessThanError(offset < 0 ? "offset" : "count", offset < 0 ? offset : count, 0);
    }
    WriteBytesPackage(std::span(array + offset, static_cast<std::size_t>(count)));
}

std::optional<std::span<const std::uint8_t>> ByteBlock::ReadBytesPackageMemory() {
    const auto count = ReadInt32();
    // Any negative count reads as null, not just the -1 that WriteBytesPackage sends.
    if (count < 0) {
        return std::nullopt;
    }
    if (count > CanReadLength()) {
        throw ValueLessThanError("size", CanReadLength(), count);
    }
    std::span<const std::uint8_t> bytes(buffer_ + position_, static_cast<std::size_t>(count));
    position_ += count;
    return bytes;
}

// Copies what ReadBytesPackageMemory views, for callers that keep the bytes longer than the
// block's buffer.
std::optional<std::vector<std::uint8_t>> ByteBlock::ReadBytesPackage() {
    const auto bytes = ReadBytesPackageMemory();
    if (!bytes) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

void ByteBlock::WriteIsNull(const IPackage* package) {
    WriteByte(package == nullptr ? 0 : 1);
}

// Returns true for null, the opposite of the byte's own sense (0 is null, 1 is present). Another
// value means the cursor is probably out of step with the writer, so it throws instead of
// guessing.
bool ByteBlock::ReadIsNull() {
    const auto marker = ReadByte();
    if (marker == 0) {
        return true;
    }
    if (marker == 1) {
        return false;
    }
    throw DmtpError("标识既非Null，也非NotNull，可能是流位置发生了错误。");
}

// The reader must call ReadIsNull first and unpack an object only when that returns false, since
// null sends nothing after the marker.
void ByteBlock::WritePackage(const IPackage* package) {
    WriteIsNull(package);
    if (package != nullptr) {
        package->Package(*this);
    }
}

} // namespace pelmo::dmtp
