#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::printersim {

// One DMTP frame as the simulator sees it. The header is written and read here on purpose,
// apart from the client's codec, so that a layout mistake there shows up as a failed test
// instead of being mirrored by the peer.
struct SimFrame {
    static constexpr std::size_t HeaderLength = 8;

    std::uint16_t flag = 0;
    std::vector<std::uint8_t> body;

    std::string BodyText() const { return std::string(body.begin(), body.end()); }

    // "dm", the flag (u16, big-endian), the body length (i32, big-endian), the body.
    static std::vector<std::uint8_t> Encode(std::uint16_t flag, std::string_view body);
    static std::vector<std::uint8_t> Header(std::uint16_t flag, std::int32_t bodyLength);
};

} // namespace pelmo::printersim
