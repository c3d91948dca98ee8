/*
 * Appends each value to one growing byte buffer in the order of the calls, with nothing between
 * the fields to mark them, so a reader must ask for the same fields in the same order. Integers go
 * out low byte first through Little, while the date-time word goes high byte first.
 */
#include "SimRecordWriter.h"

#include <limits>
#include <stdexcept>

namespace pelmo::printersim {

// The cast keeps the low byte of each shift: 0x1234 in width 2 becomes 34 12.
void SimRecordWriter::Little(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void SimRecordWriter::Int32(std::int32_t value) {
    Little(static_cast<std::uint32_t>(value), 4);
}

void SimRecordWriter::Int64(std::int64_t value) {
    Little(static_cast<std::uint64_t>(value), 8);
}

void SimRecordWriter::DateTime(std::uint64_t word) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

void SimRecordWriter::Text(TextWidth width, const std::optional<std::string>& text) {
    const int prefix = static_cast<int>(width);
    // The null marker is the largest prefix, so the longest text is one byte shorter.
    const std::uint64_t nullMarker =
        prefix == 1   ? 0xFF
        : prefix == 2 ? 0xFFFF
                      : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (!text) {
        Little(nullMarker, prefix);
        return;
    }
    if (text->size() >= nullMarker) {
        throw std::length_error("a text of " + std::to_string(text->size()) + " bytes does not fit a " +
                                std::to_string(prefix) + "-byte prefix");
    }
    Little(text->size(), prefix);
    bytes_.insert(bytes_.end(), text->begin(), text->end());
}

void SimRecordWriter::VarUInt32(std::uint32_t value) {
    // The low seven bits go first, with the top bit set while more follow: 300 gives AC, then 02.
    // Values below 128, zero included, take one byte.
    while (value >= 0x80) {
        bytes_.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(value));
}

void SimRecordWriter::ByteBlockField(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) {
        VarUInt32(0);
        return;
    }
    // One is added so that an empty block (1) differs from a null one (0).
    VarUInt32(static_cast<std::uint32_t>(bytes->size()) + 1);
    Raw(*bytes);
}

void SimRecordWriter::BytesField(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) {
        Int32(-1);
        return;
    }
    Int32(static_cast<std::int32_t>(bytes->size()));
    Raw(*bytes);
}

} // namespace pelmo::printersim
