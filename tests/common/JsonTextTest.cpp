/*
 * Checks the exact literal that quoted() writes for a string, then that nlohmann's parser turns
 * such literals back into the input.
 */
#include "Common/JsonText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

struct Case {
    const char* utf8;
    // Includes the surrounding quotes.
    const char* literal;
};

const Case kCases[] = {
    {"", R"("")"},
    {"plain ASCII 123", R"("plain ASCII 123")"},
    {"a+b/c=", R"("a\u002Bb/c=")"},
    {"\"&'<>`", R"("\u0022\u0026\u0027\u003C\u003E\u0060")"},
    {"\\ \n\r\t\b\f", R"("\\ \n\r\t\b\f")"},
    {"\x01\x1F\x7F", R"("\u0001\u001F\u007F")"},
    {"张三", R"("\u5F20\u4E09")"},
    {"é", R"("\u00E9")"},
    {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
    // Invalid UTF-8: a lone continuation byte, a truncated sequence, an overlong form, a surrogate.
    {"\x80", R"("\uFFFD")"},
    {"a\xE5\xBC", R"("a\uFFFD\uFFFD")"},
    {"\xC0\xAF", R"("\uFFFD\uFFFD")"},
    {"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
};

} // namespace

TEST(JsonText, EscapesExactlyAsThePeersWrite) {
    for (const auto& c : kCases)
        EXPECT_EQ(pelmo::json::quoted(c.utf8), c.literal) << "input: " << c.utf8;
}

TEST(JsonText, ValidInputReadsBackUnchanged) {
    // Invalid UTF-8 is left out, because replaced bytes cannot be read back.
    for (const char* text : {"a+b", "\"&'<>`", "\\ \n\r\t\b\f", "\x01\x7F", "张三", "\xF0\x9F\x98\x80"}) {
        const auto parsed = nlohmann::json::parse(pelmo::json::quoted(text));
        EXPECT_EQ(parsed.get<std::string>(), text);
    }
}
