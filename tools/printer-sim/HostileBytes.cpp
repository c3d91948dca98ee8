/*
 * Builds the broken frames that the simulator can send to a client. Most start from SimFrame's own
 * encoder or header, so that just the intended part is wrong and the check for that part has to
 * catch it. ByName maps a script's word to one of them, and each call builds its bytes anew.
 */
#include "HostileBytes.h"

#include "SimFileRecords.h"
#include "SimFileTransferFlags.h"
#include "SimFrame.h"

#include <string>

namespace pelmo::printersim {

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace

std::vector<std::uint8_t> HostileBytes::Garbage() {
    return Bytes("HELLO PRINTER\r\n\x01\x02\x03 not dmtp at all");
}

std::vector<std::uint8_t> HostileBytes::WrongHead() {
    auto bytes = SimFrame::Encode(5, "{}");
    // Only the second byte of the head changes; length and body stay valid.
    bytes[1] = 0x6E;
    return bytes;
}

std::vector<std::uint8_t> HostileBytes::OversizedLength() {
    // 10'485'760 + 1. No body follows, so the client has to decide from the header alone.
    return SimFrame::Header(5, 10'485'761);
}

std::vector<std::uint8_t> HostileBytes::NegativeLength() {
    return SimFrame::Header(5, -1);
}

std::vector<std::uint8_t> HostileBytes::TruncatedJsonHandshakeAnswer() {
    // Encoded after the cut, so the announced length matches the body and the fault shows only in
    // the JSON.
    return SimFrame::Encode(2, "{\n  \"Token\": null,\n  \"Metadata\": {\n    \"mr");
}

std::vector<std::uint8_t> HostileBytes::TruncatedJsonPing() {
    return SimFrame::Encode(5, "{\n  \"Sign\": 4");
}

std::vector<std::uint8_t> HostileBytes::StatusOutOfRange() {
    // 256 is one more than an unsigned byte can hold.
    return SimFrame::Encode(6, "{\"Sign\": 1, \"Status\": 256, \"Message\": null}");
}

std::vector<std::uint8_t> HostileBytes::TruncatedPushFileInfo() {
    SimFileTransferRouterPackage request;
    request.router.sign = 9;
    request.path = "scan.pdf";
    request.fileSectionSize = 65536;
    request.fileInfo = SimRemoteFileInfo{};
    request.fileInfo->name = "scan.pdf";
    request.fileInfo->length = 100;
    auto body = request.Body();
    // Router part 9 bytes, ContinuationIndex 4, Path 4 + 8, ResourceHandle 4: two bytes
    // into FileSectionSize.
    body.resize(31);
    // 9 + 4 + 12 + 4 = 29 bytes come before the cut field, so 31 leaves two of its bytes. The
    // header announces the shortened body.
    return SimFrame::Encode(SimFileTransferFlags().Flag(SimFileMessage::PushFileResourceInfoRequest), body);
}

std::optional<std::vector<std::uint8_t>> HostileBytes::ByName(std::string_view name) {
    if (name == "garbage") {
        return Garbage();
    }
    if (name == "wrong-head") {
        return WrongHead();
    }
    if (name == "oversized") {
        return OversizedLength();
    }
    if (name == "negative-length") {
        return NegativeLength();
    }
    if (name == "truncated-handshake") {
        return TruncatedJsonHandshakeAnswer();
    }
    if (name == "truncated-ping") {
        return TruncatedJsonPing();
    }
    if (name == "bad-status") {
        return StatusOutOfRange();
    }
    if (name == "truncated-push-info") {
        return TruncatedPushFileInfo();
    }
    return std::nullopt;
}

} // namespace pelmo::printersim
