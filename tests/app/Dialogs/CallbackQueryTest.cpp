/*
 * Checks how callback query text is split into named members and how a lookup by name answers. The
 * first test runs a table of texts through parse and compares two lookups; the second looks at the
 * member list itself and at the size limit.
 */
#include "Dialogs/CallbackQuery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Pelmo::Dialogs::CallbackQuery;

// An absent name gives nullopt, while "code=" gives an empty string. A bare "+" becomes a space
// but an escaped one survives, so "A%2B1+x" reads "A+1 x".
TEST(CallbackQuery, DecodesLikeAWebFormQuery) {
    const struct {
        const char* query;
        std::optional<std::string> code;
        std::optional<std::string> state;
    } cases[] = {
        {"code=A1&state=B2", "A1", "B2"},
        {"code=A%2B1+x&state=S", "A+1 x", "S"},
        {"code=a&code=b&state=S", "a,b", "S"},
        {"code=&state=S", "", "S"},
        {"code&state=S", std::nullopt, "S"},   // no "=": a value without a name
        {"co%64e=x&state=a=b", "x", "a=b"},    // names decoded too; the first "=" splits
        {"Code=x&state=S", std::nullopt, "S"}, // names compare exactly
        {"code=%E5%BE%AE%E4%BF%A1", "微信", std::nullopt},
        {"code=%zz%4&state=%", "%zz%4", "%"},           // broken escapes stay as they are
        {"code=%C3%28", "\xEF\xBF\xBD(", std::nullopt}, // malformed UTF-8 becomes U+FFFD
        {"code=%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", std::nullopt}, // a surrogate, byte by byte
        {"code=%00", std::string(1, '\0'), std::nullopt},
        {"&&code=1&&", "1", std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto query = CallbackQuery::parse(c.query);
        ASSERT_TRUE(query);
        EXPECT_EQ(query->value("code"), c.code);
        EXPECT_EQ(query->value("state"), c.state);
    }
}

// Repeated names stay separate members and are joined with a comma only on lookup. "flag" has no
// name at all, which differs from the empty name in "=empty-name".
TEST(CallbackQuery, KeepsEveryMemberInOrderAndRefusesOversizedText) {
    const auto query = CallbackQuery::parse("a=1&flag&=empty-name&a=2");
    ASSERT_TRUE(query);
    ASSERT_EQ(query->members().size(), 4u);
    EXPECT_EQ(query->members()[1].name, std::nullopt);
    EXPECT_EQ(query->members()[1].value, "flag");
    EXPECT_EQ(query->members()[2].name, "");
    EXPECT_EQ(query->value("a"), "1,2");
    EXPECT_EQ(query->value(""), "empty-name");

    // The limit is inclusive: kMaxBytes bytes still parse, one more is refused.
    EXPECT_TRUE(CallbackQuery::parse(std::string(CallbackQuery::kMaxBytes, 'x')));
    EXPECT_FALSE(CallbackQuery::parse(std::string(CallbackQuery::kMaxBytes + 1, 'x')));
}
