#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmo::dmtp {

bool IsValidUtf8(std::string_view bytes);

// The text with every invalid sequence replaced by U+FFFD, so that every text handed on
// from the wire is valid UTF-8.
std::string ToValidUtf8(std::string_view bytes);

// The number of UTF-16 code units of valid UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);

// Whether the text is empty or made only of Unicode White_Space characters.
bool IsNullOrWhiteSpace(std::string_view utf8);

} // namespace pelmo::dmtp
