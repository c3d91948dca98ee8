/*
 * Checks, repairs and measures UTF-8 text. Validation, repair and the white-space test share one
 * strict decoder, which advances by at least one byte on every path, so their loops end on any
 * input. The UTF-16 count looks at lead bytes alone and is meaningful only for valid text.
 */
#include "dmtp/Utf8.h"

#include <cstdint>

namespace pelmo::dmtp {

namespace {

// Lies above 0x10FFFF, so no decoded code point can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one sequence at `i` and advances past it; an invalid sequence advances one byte
// and yields kInvalid.
char32_t Decode(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, so the range begins at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kInvalid;
    }
    // Must precede the loop below, which reads up to length - 1 bytes past the lead.
    if (s.size() - i < length) {
        ++i;
        return kInvalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past Unicode: E0 80 80 decodes to 0, below the
    // minimum of 0x800.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += length;
    return cp;
}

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
        } else if (Decode(bytes, i) == kInvalid) {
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
        // Replacement is per byte: a cut-off E2 82 yields two U+FFFD, because the decoder moves on
        // by one byte each time.
        if (Decode(bytes, i) == kInvalid) {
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
        if ((byte & 0xC0) != 0x80) {
            // A four-byte sequence needs a surrogate pair: "a" followed by F0 9F 98 80 counts 1 +
            // 2 = 3.
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

bool IsNullOrWhiteSpace(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        // An invalid byte is not white space, so it gives false; empty text gives true.
        if (!IsWhiteSpace(Decode(utf8, i))) {
            return false;
        }
    }
    return true;
}

} // namespace pelmo::dmtp
