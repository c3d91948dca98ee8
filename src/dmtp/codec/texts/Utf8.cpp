/*
 * Checks, repairs and measures UTF-8 held in byte strings. Validation, repair and the white-space
 * test walk the text with one shared decoder that moves the index itself, while the UTF-16 count
 * looks at single bytes and so depends on text that is already valid.
 */
#include "dmtp/codec/texts/Utf8.h"

#include "Common/Utf8Decode.h"

#include <cstdint>

namespace pelmo::dmtp {

namespace {

using utf8::decodeOne;
using utf8::kInvalid;

bool IsWhiteSpace(char32_t cp) {
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
        } else if (decodeOne(bytes, i) == kInvalid) {
            return false;
        }
    }
    return true;
}

std::string ToValidUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto start = i;
        // The loop ends only because decodeOne moves i past invalid bytes too; how far it moves
        // decides how many replacement characters a broken run gets.
        if (decodeOne(bytes, i) == kInvalid) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(start, i - start));
        }
    }
    return out;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes count nothing. A lead byte from 0xF0 starts a four-byte character, a
        // surrogate pair in UTF-16: F0 9F 98 80 gives 2, C3 A9 gives 1.
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

bool IsNullOrWhiteSpace(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (!IsWhiteSpace(decodeOne(utf8, i))) {
            return false;
        }
    }
    return true;
}

} // namespace pelmo::dmtp
