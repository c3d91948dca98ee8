/*
 * Escapes a text byte by byte into a new string, with the short forms tested before the general
 * control range that also contains them.
 */
#include "Common/LogText.h"

namespace pelmo::logtext {

std::string escapeControls(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubling the backslash keeps a literal backslash and n in the text distinct from an
            // escaped line break.
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            // An escape byte, 0x1B, becomes \x1B.
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace pelmo::logtext
