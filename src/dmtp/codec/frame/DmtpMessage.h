#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/frame/IArrivalWork.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pelmo::dmtp {

// One frame: "dm", the protocol flag (u16, big-endian), the body length (i32, big-endian)
// and the body. Owns its body block.
class DmtpMessage {
public:
    static constexpr std::int32_t HeaderLength = 8;

    DmtpMessage() = default;
    DmtpMessage(std::uint16_t protocolFlags, std::unique_ptr<ByteBlock> body);
    DmtpMessage(DmtpMessage&&) noexcept = default;
    DmtpMessage& operator=(DmtpMessage&& other) noexcept;
    ~DmtpMessage();

    std::uint16_t ProtocolFlags = 0;
    std::int32_t BodyLength = 0;
    // None for an empty body.
    std::unique_ptr<ByteBlock> Body;
    // What works on the body while the body is still arriving; it travels with the frame to
    // its dispatch. A frame that is dropped hands its body over to it.
    std::shared_ptr<IArrivalWork> ArrivalWork;

    // False unless exactly 8 bytes; a head other than "dm" fails with DmtpProtocolError.
    bool OnParsingHeader(std::span<const std::uint8_t> header);
    // Takes the block when its Length equals BodyLength.
    bool OnParsingBody(std::unique_ptr<ByteBlock>& body);
    // Null when there is no body or it is empty; otherwise its UTF-8 text.
    std::optional<std::string> GetBodyString() const;
    void Dispose();

    // Writes header and body at the block's Position.
    static void WriteFrame(ByteBlock& out, std::uint16_t protocolFlags, std::span<const std::uint8_t> body);

private:
    // Gives the body to the arrival work, which may still read it, instead of releasing it.
    void HandBodyToArrivalWork() noexcept;
};

} // namespace pelmo::dmtp
