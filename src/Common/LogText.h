#pragma once

#include <string>
#include <string_view>

namespace pelmo::logtext {

// A text from outside (a peer's close reason, a refusal message) made safe for one log line:
// control characters become \n, \r, \t or \xHH and the backslash \\, so nobody can forge log
// lines or hide control characters in them. Other bytes pass unchanged.
std::string escapeControls(std::string_view text);

} // namespace pelmo::logtext
