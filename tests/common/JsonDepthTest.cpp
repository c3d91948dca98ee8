#include "Common/JsonDepth.h"

#include <gtest/gtest.h>

#include <string>

using pelmo::json::nestsDeeperThan;

namespace {

std::string nestedArrays(std::size_t depth, std::string_view inside = "") {
    return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

} // namespace

TEST(JsonDepth, CountsOpenArraysAndObjects) {
    const struct {
        std::string text;
        std::size_t limit;
        bool deeper;
    } cases[] = {
        {"", 0, false},
        {"5", 0, false},
        {"[]", 0, true},
        {"[]", 1, false},
        {"{}", 1, false},
        {"[[]]", 1, true},
        {R"({"a":{"b":[1]}})", 3, false},
        {R"({"a":{"b":[1]}})", 2, true},
        // Siblings do not add up: the depth falls back at each closing bracket.
        {"[[],[],{},[[]]]", 3, false},
        {"[[],[],{},[[]]]", 2, true},
        {nestedArrays(32, "1"), 32, false},
        {nestedArrays(33, "1"), 32, true},
        // A stray closing bracket must not buy room for deeper nesting later.
        {"]]]]" + nestedArrays(2), 1, true},
        {std::string(100000, '['), 32, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nestsDeeperThan(c.text, c.limit), c.deeper) << c.text.substr(0, 80) << " limit " << c.limit;
}

TEST(JsonDepth, BracketsInsideStringsDoNotCount) {
    const std::string brackets(100, '[');
    const struct {
        std::string text;
        std::size_t limit;
        bool deeper;
    } cases[] = {
        {"\"" + brackets + "\"", 0, false},
        {"[\"" + brackets + "\"]", 1, false},
        {R"({")" + brackets + R"(":"{{{{"})", 1, false},
        // An escaped quote does not end the string...
        {R"(["\"[[[[\""])", 1, false},
        // ...but an escaped backslash before the quote does.
        {R"(["\\", [[]]])", 3, false},
        {R"(["\\", [[]]])", 2, true},
        {R"(["\u005B\\\"[", [[]]])", 2, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nestsDeeperThan(c.text, c.limit), c.deeper) << c.text.substr(0, 80) << " limit " << c.limit;
}
