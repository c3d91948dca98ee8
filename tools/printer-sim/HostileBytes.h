#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelmo::printersim {

// Byte sequences a broken or malicious printer might send. Each one is a named case so that
// scripts and tests use the same bytes.
struct HostileBytes {
    // Text that is not a frame at all.
    static std::vector<std::uint8_t> Garbage();
    // A header whose head is "dn" instead of "dm".
    static std::vector<std::uint8_t> WrongHead();
    // A ping header announcing one byte more than the largest body a client accepts.
    static std::vector<std::uint8_t> OversizedLength();
    // A header whose body length is negative.
    static std::vector<std::uint8_t> NegativeLength();
    // A complete HandshakeResponse frame whose JSON stops in the middle.
    static std::vector<std::uint8_t> TruncatedJsonHandshakeAnswer();
    // A complete PingRequest frame whose JSON stops in the middle.
    static std::vector<std::uint8_t> TruncatedJsonPing();
    // A ping answer whose Status is out of range.
    static std::vector<std::uint8_t> StatusOutOfRange();
    // A complete PushFileResourceInfoRequest frame (flag 34) whose record stops in the middle
    // of its FileSectionSize.
    static std::vector<std::uint8_t> TruncatedPushFileInfo();

    // "garbage", "wrong-head", "oversized", "negative-length", "truncated-handshake",
    // "truncated-ping", "bad-status", "truncated-push-info"; none for an unknown name.
    static std::optional<std::vector<std::uint8_t>> ByName(std::string_view name);
};

} // namespace pelmo::printersim
