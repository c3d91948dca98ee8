#include "dmtp/codec/bytes/ByteBlock.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/bytes/EndianBitConverter.h"
#include "dmtp/codec/texts/Utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelmo::dmtp {

namespace {

constexpr std::int64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kHeadroom = 104'857'600;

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

ByteBlock::ByteBlock(std::int32_t capacityHint, IArrayPool& pool) : pool_(&pool) {
    const auto array = pool_->Rent(capacityHint > 0 ? capacityHint : 16);
    buffer_ = array.Data;
    capacity_ = array.Length;
}

ByteBlock::ByteBlock(ByteBlock&& other) noexcept
    : pool_(other.pool_), buffer_(other.buffer_), capacity_(other.capacity_), length_(other.length_),
      position_(other.position_), disposed_(other.disposed_), released_(other.released_.load()) {
    other.buffer_ = nullptr;
    other.capacity_ = other.length_ = other.position_ = 0;
}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
    if (this != &other) {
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
    const auto array = pool_->Rent(capacity);
    if (keep && buffer_ != nullptr) {
        std::memcpy(array.Data, buffer_, static_cast<std::size_t>(std::min(capacity_, array.Length)));
    }
    if (buffer_ != nullptr) {
        pool_->Return({buffer_, capacity_});
    }
    buffer_ = array.Data;
    capacity_ = array.Length;
    released_.store(0);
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
    length_ = length;
}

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
    const std::int64_t needed = static_cast<std::int64_t>(position_) + count;
    std::int64_t size = std::max<std::int64_t>(capacity_, 16);
    while (size < needed) {
        size *= 2;
    }
    if (size > kMaxCapacity) {
        size = needed + kHeadroom;
        if (size > kMaxCapacity) {
            throw ValueMoreThanError("capacity", size, kMaxCapacity);
        }
    }
    SetCapacity(static_cast<std::int32_t>(size), true);
}

std::span<std::uint8_t> ByteBlock::GetSpan(std::int32_t sizeHint) {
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
    if (offset < 0 || length < 0 || static_cast<std::int64_t>(offset) + length > length_) {
        throw ValueMoreThanError("length", static_cast<long long>(offset) + length, length_);
    }
    return ToValidUtf8({reinterpret_cast<const char*>(buffer_) + offset, static_cast<std::size_t>(length)});
}

void ByteBlock::Commit(std::int32_t count) {
    position_ += count;
    length_ = std::max(length_, position_);
}

void ByteBlock::Write(std::span<const std::uint8_t> bytes) {
    ThrowIfDisposed();
    if (bytes.empty()) {
        return;
    }
    if (bytes.size() > static_cast<std::size_t>(kMaxCapacity)) {
        throw ValueMoreThanError("count", static_cast<long long>(bytes.size()), kMaxCapacity);
    }
    EnsureWritable(static_cast<std::int64_t>(bytes.size()));
    std::memcpy(buffer_ + position_, bytes.data(), bytes.size());
    Commit(static_cast<std::int32_t>(bytes.size()));
}

void ByteBlock::Write(std::string_view bytes) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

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

bool ByteBlock::ReadBoolean() {
    return ReadByte() != 0;
}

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
    const auto m = static_cast<std::int64_t>(text.size());
    const std::int64_t limit = width == 1 ? 255 : width == 2 ? 65'535 : 2'147'483'647;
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
    Commit(static_cast<std::int32_t>(m));
}

std::string ByteBlock::TakeText(std::int32_t count) {
    if (count < 0 || CanReadLength() < count) {
        throw ValueLessThanError("size", CanReadLength(), count);
    }
    auto text =
        ToValidUtf8({reinterpret_cast<const char*>(buffer_) + position_, static_cast<std::size_t>(count)});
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

std::uint32_t ByteBlock::ReadVarUInt32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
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

void ByteBlock::WriteByteBlock(const ByteBlock* block) {
    if (block == nullptr) {
        WriteVarUInt32(0);
        return;
    }
    block->ThrowIfDisposed();
    WriteVarUInt32(static_cast<std::uint32_t>(block->Length()) + 1);
    Write(block->Memory());
}

std::unique_ptr<ByteBlock> ByteBlock::ReadByteBlock() {
    const auto encoded = ReadVarUInt32();
    if (encoded == 0) {
        return nullptr;
    }
    const auto count = static_cast<std::int64_t>(encoded) - 1;
    if (count > CanReadLength()) {
        throw ValueLessThanError("size", CanReadLength(), count);
    }
    auto block = std::make_unique<ByteBlock>(static_cast<std::int32_t>(count), *pool_);
    block->Write(std::span(buffer_ + position_, static_cast<std::size_t>(count)));
    block->SetPosition(0);
    position_ += static_cast<std::int32_t>(count);
    return block;
}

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

void ByteBlock::WritePackage(const IPackage* package) {
    WriteIsNull(package);
    if (package != nullptr) {
        package->Package(*this);
    }
}

} // namespace pelmo::dmtp
