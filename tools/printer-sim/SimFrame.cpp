/*
 * Writes DMTP frames byte by byte, independent of the machine's byte order.
 */
#include "SimFrame.h"

namespace pelmo::printersim {

// Flag 36 with a body of 300 bytes gives 64 6D 00 24 00 00 01 2C. The length is written as given,
// with no body to compare it to.
std::vector<std::uint8_t> SimFrame::Header(std::uint16_t flag, std::int32_t bodyLength) {
    const auto length = static_cast<std::uint32_t>(bodyLength);
    return {0x64,
            0x6D,
            static_cast<std::uint8_t>(flag >> 8),
            static_cast<std::uint8_t>(flag & 0xFF),
            static_cast<std::uint8_t>(length >> 24),
            static_cast<std::uint8_t>((length >> 16) & 0xFF),
            static_cast<std::uint8_t>((length >> 8) & 0xFF),
            static_cast<std::uint8_t>(length & 0xFF)};
}

std::vector<std::uint8_t> SimFrame::Encode(std::uint16_t flag, std::string_view body) {
    auto frame = Header(flag, static_cast<std::int32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace pelmo::printersim
