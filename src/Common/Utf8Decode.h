#pragma once

#include <cstddef>
#include <string_view>

namespace pelmo::utf8 {

// What `decodeOne` yields for a sequence that is not valid UTF-8.
inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the sequence at `i` and advances past it. An invalid sequence (a stray
// continuation byte, a truncated or overlong form, a surrogate, a value beyond U+10FFFF)
// advances one byte and yields kInvalid. `i` must be below `s.size()`.
char32_t decodeOne(std::string_view s, std::size_t& i);

} // namespace pelmo::utf8
