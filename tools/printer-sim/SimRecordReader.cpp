/*
 * Decodes one frame body field by field. Every read goes through Take, which checks the bytes left
 * and then moves the shared offset_, so fields must be read in the order they were written.
 * Integers are little-endian, while the date-time word is big-endian. A failure throws with the
 * field's name and offset, and ExpectEnd, called last, catches surplus bytes.
 */
#include "SimRecordReader.h"

#include <stdexcept>

namespace pelmo::printersim {

namespace {

[[noreturn]] void Fail(std::string_view field, std::size_t offset, const std::string& what) {
    throw std::runtime_error(std::string(field) + " at byte " + std::to_string(offset) + ": " + what);
}

} // namespace

// The check comes first, so a refused read leaves offset_ where it was. The returned span points
// into the caller's buffer and is valid only as long as that is.
std::span<const std::uint8_t> SimRecordReader::Take(std::size_t count, std::string_view field) {
    if (count > Remaining()) {
        Fail(field, offset_,
             "needs " + std::to_string(count) + " bytes, " + std::to_string(Remaining()) + " left");
    }
    const auto taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
}

// Walks back from the last byte, the most significant one: 34 12 gives 0x12, then 0x1234.
std::uint64_t SimRecordReader::Little(int width, std::string_view field) {
    const auto bytes = Take(static_cast<std::size_t>(width), field);
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | bytes[static_cast<std::size_t>(i)];
    }
    return value;
}

std::uint8_t SimRecordReader::Byte(std::string_view field) {
    return Take(1, field)[0];
}

std::int32_t SimRecordReader::Int32(std::string_view field) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Little(4, field)));
}

std::int64_t SimRecordReader::Int64(std::string_view field) {
    return static_cast<std::int64_t>(Little(8, field));
}

std::uint64_t SimRecordReader::DateTime(std::string_view field) {
    std::uint64_t word = 0;
    for (auto byte : Take(8, field)) {
        word = (word << 8) | byte;
    }
    return word;
}

std::optional<std::string> SimRecordReader::Text(TextWidth width, std::string_view field) {
    const auto start = offset_;
    const int prefix = static_cast<int>(width);
    const std::uint64_t count = Little(prefix, field);
    // One and two bytes use all ones for null, four bytes the largest signed value. So only a
    // four-byte prefix can exceed its marker: FF FF FF FF is refused as a negative length.
    const std::uint64_t nullMarker = prefix == 1 ? 0xFF : prefix == 2 ? 0xFFFF : 0x7FFFFFFF;
    if (count == nullMarker) {
        return std::nullopt;
    }
    if (count > nullMarker) {
        Fail(field, start, "negative text length");
    }
    const auto bytes = Take(static_cast<std::size_t>(count), field);
    return std::string(bytes.begin(), bytes.end());
}

std::uint32_t SimRecordReader::VarUInt32(std::string_view field) {
    const auto start = offset_;
    std::uint64_t value = 0;
    // Five groups of seven bits, the low group first: AC 02 is 0x2C + (2 << 7) = 300. The fifth
    // byte can carry the sum to 35 bits, hence the 64-bit value and the range check.
    for (int shift = 0; shift < 35; shift += 7) {
        const auto byte = Byte(field);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) {
            if (value > 0xFFFFFFFFu) {
                Fail(field, start, "count beyond 32 bits");
            }
            return static_cast<std::uint32_t>(value);
        }
    }
    Fail(field, start, "count longer than 5 bytes");
}

std::optional<std::vector<std::uint8_t>> SimRecordReader::ByteBlockField(std::string_view field) {
    const auto countPlusOne = VarUInt32(field);
    if (countPlusOne == 0) {
        return std::nullopt;
    }
    // The stored count is one too high: 1 is an empty block, and 4 means three bytes.
    const auto bytes = Take(countPlusOne - 1, field);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> SimRecordReader::BytesField(std::string_view field) {
    const auto start = offset_;
    const auto count = Int32(field);
    if (count == -1) {
        return std::nullopt;
    }
    if (count < 0) {
        Fail(field, start, "count " + std::to_string(count));
    }
    const auto bytes = Take(static_cast<std::size_t>(count), field);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool SimRecordReader::Presence(std::string_view field) {
    const auto start = offset_;
    const auto byte = Byte(field);
    if (byte > 1) {
        Fail(field, start, "presence byte " + std::to_string(byte));
    }
    return byte == 1;
}

void SimRecordReader::ExpectEnd(std::string_view record) const {
    if (Remaining() != 0) {
        Fail(record, offset_, std::to_string(Remaining()) + " bytes left after the record");
    }
}

} // namespace pelmo::printersim
