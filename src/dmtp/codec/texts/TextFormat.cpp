/*
 * Expands numbered placeholders in one pass from left to right; an inserted argument is not
 * scanned again, so braces inside it stay.
 */
#include "dmtp/codec/texts/TextFormat.h"

namespace pelmo::dmtp {

std::string FormatText(std::string_view pattern, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '{') {
            std::size_t close = i + 1;
            std::size_t index = 0;
            bool digits = false;
            // Reads at most five digits, which keeps the index from overflowing: "{123456}" stops
            // before the 6, finds no closing brace there and is copied as written.
            while (close < pattern.size() && pattern[close] >= '0' && pattern[close] <= '9' &&
                   close - i < 6) {
                index = index * 10 + static_cast<std::size_t>(pattern[close] - '0');
                digits = true;
                ++close;
            }
            if (digits && close < pattern.size() && pattern[close] == '}' && index < arguments.size()) {
                out += arguments[index];
                i = close + 1;
                continue;
            }
        }
        out += pattern[i];
        ++i;
    }
    return out;
}

} // namespace pelmo::dmtp
