/*
 * Converts between hex text and bytes, and fills a ByteBlock from either. BlockOfHex parses with
 * FromHex and hands the bytes to BlockOf, which leaves the block at position 0.
 */
#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::dmtp::test {

// "64 6D 00" → bytes; spaces are ignored.
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair waits here; -1 means none is waiting.
    int high = -1;
    for (char c : hex) {
        int nibble = -1;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else {
            // Skipping keeps a waiting digit, so "6 4" also gives 0x64. A single digit left at the
            // end adds no byte.
            continue;
        }
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
            high = -1;
        }
    }
    return bytes;
}

inline std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

inline ByteBlock BlockOf(std::span<const std::uint8_t> bytes) {
    ByteBlock block(static_cast<std::int32_t>(bytes.size()));
    block.Write(bytes);
    // Writing moved the position to the end; reading has to start at the first byte.
    block.SetPosition(0);
    return block;
}

inline ByteBlock BlockOfHex(std::string_view hex) {
    return BlockOf(FromHex(hex));
}

} // namespace pelmo::dmtp::test
