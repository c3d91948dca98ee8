#pragma once

#include <cstddef>
#include <string_view>

namespace pelmo::json {

// Whether JSON text opens more than `limit` arrays or objects inside one another anywhere:
// "[]" and "{}" are one level, "[[]]" two. Brackets inside string literals (escapes
// included) do not count. It only scans, so it is safe on text of any size and nesting,
// and it says nothing about whether the text is valid JSON: run it before a parser, which
// still rejects malformed text. Unbalanced closing brackets never lower the count below 0.
bool nestsDeeperThan(std::string_view text, std::size_t limit);

} // namespace pelmo::json
