/*
 * Escapes a peer's text for the log; only a missing text, not an empty one, prints as "(null)".
 */
#include "PrintableText.h"

#include "Common/LogText.h"

namespace pelmo::printersim {

std::string PrintableText(std::string_view text) {
    return logtext::escapeControls(text);
}

std::string PrintableOptional(const std::optional<std::string>& text) {
    return text ? PrintableText(std::string_view(*text)) : std::string("(null)");
}

} // namespace pelmo::printersim
