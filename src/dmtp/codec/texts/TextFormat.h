#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmo::dmtp {

// Fills "{0}", "{1}"… with the arguments in order. A placeholder without an argument, and
// every other brace, stays as written; this never throws on a malformed template.
std::string FormatText(std::string_view pattern, const std::vector<std::string>& arguments);

} // namespace pelmo::dmtp
