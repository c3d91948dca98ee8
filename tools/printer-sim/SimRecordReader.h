#pragma once

#include "SimRecordWriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::printersim {

// Reads the encodings that SimRecordWriter writes from one frame body, never past its end.
// Anything that does not fit (too few bytes, a bad presence byte, a negative count) throws
// std::runtime_error naming the field and the offset, so that a test sees why the client's
// record was refused.
class SimRecordReader {
public:
    using TextWidth = SimRecordWriter::TextWidth;

    explicit SimRecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    explicit SimRecordReader(std::string_view body)
        : bytes_(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()) {}

    std::uint8_t Byte(std::string_view field);
    std::int32_t Int32(std::string_view field);
    std::int64_t Int64(std::string_view field);
    std::uint64_t DateTime(std::string_view field);
    std::optional<std::string> Text(TextWidth width, std::string_view field);
    std::uint32_t VarUInt32(std::string_view field);
    std::optional<std::vector<std::uint8_t>> ByteBlockField(std::string_view field);
    std::optional<std::vector<std::uint8_t>> BytesField(std::string_view field);
    // True for a present nested record.
    bool Presence(std::string_view field);

    std::size_t Offset() const { return offset_; }
    std::size_t Remaining() const { return bytes_.size() - offset_; }
    // Throws when bytes are left over: a record that says less than its body holds was
    // written with a different layout.
    void ExpectEnd(std::string_view record) const;

private:
    std::span<const std::uint8_t> Take(std::size_t count, std::string_view field);
    std::uint64_t Little(int width, std::string_view field);

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

} // namespace pelmo::printersim
