#pragma once

#include <string>
#include <string_view>

namespace pelmo::json {

// Writes JSON string literals byte for byte as the service and the printers expect: every
// character outside printable ASCII and each of " & ' + < > ` as \uXXXX with upper-case hex
// digits of its UTF-16 code units (a character beyond the basic plane as a surrogate pair);
// \n \r \t \b \f in their short forms; the backslash as \\. The output is plain ASCII.
// Input is UTF-8; an invalid sequence is written as U+FFFD.
void appendEscaped(std::string& out, std::string_view utf8);

// The quoted literal: '"' + escaped text + '"'.
std::string quoted(std::string_view utf8);

} // namespace pelmo::json
