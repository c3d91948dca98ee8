/*
 * Turns UTF-8 into ASCII-only JSON string text in one pass. Bytes below 0x80 are settled by a
 * switch, while a higher byte goes through utf8::decodeOne and comes out as one or two escaped
 * UTF-16 units. The escaping only appends to the caller's string, so a larger document can be
 * built in one buffer, and quoted wraps the same routine in quotation marks.
 */
#include "Common/JsonText.h"

#include "Common/Utf8Decode.h"

#include <cstdint>

namespace pelmo::json {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char32_t kReplacement = 0xFFFD;

void appendUnit(std::string& out, std::uint16_t unit) {
    const char escape[] = {'\\',
                           'u',
                           kHex[(unit >> 12) & 0xF],
                           kHex[(unit >> 8) & 0xF],
                           kHex[(unit >> 4) & 0xF],
                           kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

void appendCodePoint(std::string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // The 20 bits left after the subtraction are split into two halves of ten. U+1F600 leaves
        // 0xF600, which gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        appendUnit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
        appendUnit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        appendUnit(out, static_cast<std::uint16_t>(cp));
    }
}

} // namespace

void appendEscaped(std::string& out, std::string_view utf8) {
    out.reserve(out.size() + utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) {
            // decodeOne moves the index itself, so this branch must continue before the increment
            // below, which would skip a byte.
            const char32_t cp = utf8::decodeOne(utf8, i);
            appendCodePoint(out, cp == utf8::kInvalid ? kReplacement : cp);
            continue;
        }
        ++i;
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
        case '&':
        case '\'':
        case '+':
        case '<':
        case '>':
        case '`':
            appendUnit(out, c);
            break;
        default:
            // 0x7F is ASCII but not printable, so it is escaped along with the remaining control
            // characters.
            if (c < 0x20 || c == 0x7F)
                appendUnit(out, c);
            else
                out += static_cast<char>(c);
        }
    }
}

std::string quoted(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    appendEscaped(out, utf8);
    out += '"';
    return out;
}

} // namespace pelmo::json
