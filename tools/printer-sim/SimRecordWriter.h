#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::printersim {

// Writes the binary encodings of file-transfer records as a printer puts them on the wire.
// Kept apart from the client's byte block on purpose: the two are written independently, so
// a layout fault on either side fails the end-to-end tests instead of being mirrored.
class SimRecordWriter {
public:
    // Width of a text's length prefix.
    enum class TextWidth : std::uint8_t { One = 1, Two = 2, Four = 4 };

    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    void Int32(std::int32_t value);
    void Int64(std::int64_t value);
    // The 64-bit date-time word, most significant byte first.
    void DateTime(std::uint64_t word);
    // A length prefix of the width, then the UTF-8 bytes; null is the width's all-ones
    // marker (0x7FFFFFFF for four bytes). Throws std::length_error when the text does not fit.
    void Text(TextWidth width, const std::optional<std::string>& text);
    void VarUInt32(std::uint32_t value);
    // A byte-block field: VarUInt32 of the count plus one, then the bytes; null is 0.
    void ByteBlockField(const std::optional<std::vector<std::uint8_t>>& bytes);
    // A bytes field: i32 count, then the bytes; null is the count -1.
    void BytesField(const std::optional<std::vector<std::uint8_t>>& bytes);
    // The presence byte of a nested record: 1 present, 0 absent.
    void Presence(bool present) { Byte(present ? 1 : 0); }
    void Raw(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    void Reserve(std::size_t count) { bytes_.reserve(count); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    // The bytes written so far, handed over without a copy; the writer is empty after.
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }
    // The bytes as a frame body for SimSession::Send.
    std::string Body() const { return {bytes_.begin(), bytes_.end()}; }

private:
    void Little(std::uint64_t value, int width);

    std::vector<std::uint8_t> bytes_;
};

} // namespace pelmo::printersim
