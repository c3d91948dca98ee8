/*
 * Parses and writes single frames and settles who ends up owning the body block. OnParsingHeader
 * sets BodyLength, and OnParsingBody accepts a block only against that value, so the header has to
 * be parsed first. When a frame is destroyed, disposed or assigned over, a body paired with an
 * ArrivalWork goes to that work.
 */
#include "dmtp/codec/frame/DmtpMessage.h"

#include "dmtp/codec/bytes/EndianBitConverter.h"
#include "dmtp/codec/frame/DmtpProtocolError.h"

namespace pelmo::dmtp {

DmtpMessage::DmtpMessage(std::uint16_t protocolFlags, std::unique_ptr<ByteBlock> body)
    : ProtocolFlags(protocolFlags), BodyLength(body ? body->Length() : 0), Body(std::move(body)) {}

bool DmtpMessage::OnParsingHeader(std::span<const std::uint8_t> header) {
    if (header.size() != static_cast<std::size_t>(HeaderLength)) {
        return false;
    }
    if (header[0] != 0x64 || header[1] != 0x6D) {
        throw DmtpProtocolError("这可能不是Dmtp协议数据");
    }
    // Bytes 64 6D 00 01 00 00 00 05 give ProtocolFlags 1 and BodyLength 5.
    const auto& big = EndianBitConverter::GetBitConverter(EndianType::Big);
    ProtocolFlags = big.UnsafeTo<std::uint16_t>(header.data() + 2);
    BodyLength = big.UnsafeTo<std::int32_t>(header.data() + 4);
    return true;
}

bool DmtpMessage::OnParsingBody(std::unique_ptr<ByteBlock>& body) {
    // A null block counts as length 0, so it completes a frame whose BodyLength is 0. On a
    // mismatch the caller keeps its block.
    const auto length = body ? body->Length() : 0;
    if (length != BodyLength) {
        return false;
    }
    Body = std::move(body);
    return true;
}

std::optional<std::string> DmtpMessage::GetBodyString() const {
    if (!Body || Body->Length() == 0) {
        return std::nullopt;
    }
    return Body->ToString();
}

DmtpMessage& DmtpMessage::operator=(DmtpMessage&& other) noexcept {
    if (this != &other) {
        // Must run before the members are overwritten, or the old block would be freed while its
        // work may still read it.
        HandBodyToArrivalWork();
        ProtocolFlags = other.ProtocolFlags;
        BodyLength = other.BodyLength;
        Body = std::move(other.Body);
        ArrivalWork = std::move(other.ArrivalWork);
    }
    return *this;
}

DmtpMessage::~DmtpMessage() {
    HandBodyToArrivalWork();
}

void DmtpMessage::HandBodyToArrivalWork() noexcept {
    if (ArrivalWork && Body) {
        ArrivalWork->KeepBody(std::move(Body));
    }
    ArrivalWork.reset();
}

void DmtpMessage::Dispose() {
    HandBodyToArrivalWork();
    // Body is null after a handover, so only a body without arrival work is disposed here.
    if (Body) {
        Body->Dispose();
    }
}

void DmtpMessage::WriteFrame(ByteBlock& out, std::uint16_t protocolFlags,
                             std::span<const std::uint8_t> body) {
    out.WriteByte(0x64);
    out.WriteByte(0x6D);
    out.WriteUInt16(protocolFlags, EndianType::Big);
    out.WriteInt32(static_cast<std::int32_t>(body.size()), EndianType::Big);
    out.Write(body);
}

} // namespace pelmo::dmtp
