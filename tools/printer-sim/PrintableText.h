#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmo::printersim {

// A peer's text made safe for one log line: control characters become \n, \r, \t or \xHH,
// so a client cannot forge log lines. "(null)" for none.
std::string PrintableText(std::string_view text);
std::string PrintableOptional(const std::optional<std::string>& text);

} // namespace pelmo::printersim
