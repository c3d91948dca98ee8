/*
 * Pins the JSON bodies of the handshake, ping and id records to exact text, and fixes what the
 * reader accepts. Written text is compared whole, so member order, two-space indentation, explicit
 * nulls and escapes all count. Reading yields a record, a null pointer for the literal null, or a
 * DmtpError for bad syntax, types, ranges, size or depth. One case also wraps a body with
 * DmtpMessage::WriteFrame to tie the JSON length to the frame header.
 */
#include "dmtp/codec/json/DmtpJsonContext.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/tcp/DmtpUtility.h"

#include "dmtp/support/Hex.h"

#include <gtest/gtest.h>

namespace pelmo::dmtp {
namespace {

TEST(DmtpJsonContextTest, PingIsWrittenByteForByte) {
    WaitPing ping;
    ping.Sign = 3;
    EXPECT_EQ(DmtpJsonContext::Serialize(ping),
              "{\n  \"Sign\": 3,\n  \"Status\": 0,\n  \"Message\": null,\n  "
              "\"Route\": false,\n  \"SourceId\": null,\n  \"TargetId\": null\n}");
    ping.SourceId = "x";
    // A target of one space does not count as a target: Route stays false here and turns true once
    // TargetId is "y".
    ping.TargetId = " ";
    ping.Sign = -2;
    // The four bytes at the end are one character, U+1F600, which JSON escapes need as a surrogate
    // pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
    ping.Message = "a+b<c>&'`\"\\ \xF0\x9F\x98\x80";
    EXPECT_EQ(DmtpJsonContext::Serialize(ping), "{\n  \"Sign\": -2,\n  \"Status\": 0,\n  \"Message\": "
                                                "\"a\\u002Bb\\u003Cc\\u003E\\u0026\\u0027\\u0060\\u0022\\\\ "
                                                "\\uD83D\\uDE00\",\n  \"Route\": false,\n  "
                                                "\"SourceId\": \"x\",\n  \"TargetId\": \" \"\n}");
    ping.TargetId = "y";
    EXPECT_NE(DmtpJsonContext::Serialize(ping).find("\"Route\": true"), std::string::npos);
}

TEST(DmtpJsonContextTest, FirstHandshakeFrame) {
    WaitVerify verify;
    verify.Token = "ABCD";
    // The entries are expected in the order given here, which is not byte order, since "U" sorts
    // before "m".
    verify.Metadata = Metadata{{"mrva", "a"}, {"UserId", "7"}, {"UserName", "张三"}};
    const auto body = DmtpJsonContext::Serialize(verify);
    EXPECT_EQ(body, "{\n"
                    "  \"Token\": \"ABCD\",\n"
                    "  \"Metadata\": {\n"
                    "    \"mrva\": \"a\",\n"
                    "    \"UserId\": \"7\",\n"
                    "    \"UserName\": \"\\u5F20\\u4E09\"\n"
                    "  },\n"
                    "  \"Id\": null,\n"
                    "  \"Message\": null,\n"
                    "  \"Sign\": 0,\n"
                    "  \"Status\": 0\n"
                    "}");
    // 170 is 0xAA, the last byte of the header checked below, where the type 1 and the length
    // stand with their high bytes first.
    ASSERT_EQ(body.size(), 170u);
    ByteBlock frame;
    DmtpMessage::WriteFrame(frame, 1,
                            std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    EXPECT_EQ(test::ToHex(frame.Memory().subspan(0, 8)), "64 6D 00 01 00 00 00 AA");

    // Empty and absent metadata are different values on the wire: {} against null.
    verify.Metadata = Metadata{};
    EXPECT_NE(DmtpJsonContext::Serialize(verify).find("\n  \"Metadata\": {},\n"), std::string::npos);
    verify.Metadata.reset();
    EXPECT_NE(DmtpJsonContext::Serialize(verify).find("\n  \"Metadata\": null,\n"), std::string::npos);
}

TEST(DmtpJsonContextTest, SetIdIsWrittenInItsOrder) {
    WaitSetId setId("old", "new");
    // The largest values the reader accepts for these two members: Sign up to 2147483647, Status
    // up to 255.
    setId.Sign = 2147483647;
    setId.Status = 255;
    EXPECT_EQ(DmtpJsonContext::Serialize(setId),
              "{\n  \"OldId\": \"old\",\n  \"NewId\": \"new\",\n  \"Message\": "
              "null,\n  \"Sign\": 2147483647,\n  \"Status\": 255\n}");
}

TEST(DmtpJsonContextTest, ReadingRoundTripsAndSkipsUnknownMembers) {
    WaitVerify verify;
    verify.Token = "T";
    // The second entry has a null value; it must come back as an entry without a value, not vanish
    // or turn into an empty text.
    verify.Metadata = Metadata{{"UserName", "张三"}, {"n", std::nullopt}};
    verify.Id = "id";
    verify.Sign = -7;
    verify.Status = 2;
    const auto read = DmtpJsonContext::Deserialize<WaitVerify>(DmtpJsonContext::Serialize(verify));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Token, "T");
    EXPECT_EQ(read->Metadata, verify.Metadata);
    EXPECT_EQ(read->Id, "id");
    EXPECT_EQ(read->Sign, -7);
    EXPECT_EQ(read->Status, 2);

    // Member names are matched with their case, so "route" and "sign" are as unknown as "Extra"
    // and Sign keeps its 0. The nested value of "Extra" has to be skipped as a whole for the
    // members after it to be read.
    const auto lower = DmtpJsonContext::Deserialize<WaitPing>(
        R"({"route": true, "sign": 9, "Extra": {"deep": [1, {"x": null}]}, "SourceId": "s", "Message": "张"})");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->Sign, 0);
    EXPECT_EQ(lower->SourceId, "s");
    EXPECT_EQ(lower->Message, "张");

    const auto missing = DmtpJsonContext::Deserialize<WaitVerify>(R"({"Token": "A"})");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Id, std::nullopt);
    EXPECT_EQ(missing->Metadata, std::nullopt);

    // 4294967295 needs 32 unsigned bits; it is refused rather than wrapped to -1.
    EXPECT_THROW(DmtpJsonContext::Deserialize<WaitSetId>(R"({"NewId": "n", "Sign": 4294967295})"), DmtpError);
}

TEST(DmtpJsonContextTest, StrictReadingRules) {
    EXPECT_EQ(DmtpJsonContext::Deserialize<WaitPing>("null"), nullptr);
    EXPECT_EQ(DmtpJsonContext::Deserialize<WaitVerify>(" null "), nullptr);
    // The list covers no value at all, a root that is not an object, numbers one past their range,
    // wrong types, a trailing comma, a comment and a second value. 3.0 fails although it is whole,
    // because Sign takes integer notation only.
    const char* failing[] = {
        "",
        "   ",
        "[]",
        "3",
        "\"text\"",
        R"({"Status": 256})",
        R"({"Status": -1})",
        R"({"Sign": "3"})",
        R"({"Sign": 3.0})",
        R"({"Sign": 2147483648})",
        R"({"Sign": -2147483649})",
        R"({"Token": 5})",
        R"({"Metadata": []})",
        R"({"Metadata": {"a": 1}})",
        R"({"Token": "a",})",
        R"({"Token": "a"} // note)",
        R"({"Token": "a"} {})",
    };
    for (const char* text : failing) {
        EXPECT_THROW(DmtpJsonContext::Deserialize<WaitVerify>(text), DmtpError) << text;
    }
    const auto edge = DmtpJsonContext::Deserialize<WaitVerify>(R"({"Sign": -2147483648, "Status": 255})");
    ASSERT_NE(edge, nullptr);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(edge->Sign, -2147483647 - 1);
    EXPECT_EQ(edge->Status, 255);
}

// The outer object is itself one level, hence levels - 1 arrays: Nested(3) gives {"Extra": [[]]}.
// levels must be at least 1, or the unsigned subtraction wraps.
std::string Nested(std::size_t levels) {
    // {"Extra": [[...]]}: unknown members are skipped, so only the limits can refuse it.
    return R"({"Extra": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(DmtpJsonContextTest, OversizedOrDeeplyNestedBodiesAreRefusedBeforeParsing) {
    // The frame around the padding takes 13 bytes, so 65536 - 13 = 65523 letters make a body of
    // exactly 64 KiB. The second case adds one more letter and is refused at 65537.
    const std::string padding(64 * 1024 - std::string(R"({"Token": ""})").size(), 'a');
    const std::string longest = R"({"Token": ")" + padding + R"("})";
    ASSERT_EQ(longest.size(), 64U * 1024);
    struct Case {
        std::string text;
        bool reads;
    } cases[] = {
        {longest, true},
        {R"({"Token": "a)" + padding + R"("})", false},
        {Nested(32), true},
        {Nested(33), false},
        {Nested(100'000), false},
        // Brackets inside a text are not nesting.
        {R"({"Token": ")" + std::string(100, '[') + R"("})", true},
    };
    for (const auto& c : cases) {
        if (c.reads) {
            EXPECT_NE(DmtpJsonContext::Deserialize<WaitVerify>(c.text), nullptr) << c.text.size();
        } else {
            EXPECT_THROW(DmtpJsonContext::Deserialize<WaitVerify>(c.text), DmtpError) << c.text.size();
        }
    }
}

TEST(DmtpJsonContextTest, ReadErrorsNeverQuoteTheBody) {
    // Each text breaks only after the token value, so the reader has already passed the secret
    // when it builds its message.
    const char* broken[] = {
        R"({"Token": "secret-token", "Sign": })",
        R"({"Token": "secret-token")",
        R"({"Token": "secret-token"} trailing)",
    };
    for (const char* text : broken) {
        try {
            DmtpJsonContext::Deserialize<WaitVerify>(text);
            // Reached only when no exception came; a type other than DmtpError is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << text;
        } catch (const DmtpError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
            // The message must still help to find the fault, by naming a byte instead of showing
            // the text.
            EXPECT_NE(std::string(e.what()).find("byte"), std::string::npos) << e.what();
        }
    }
}

TEST(DmtpJsonContextTest, InvalidUtf8IsWrittenAsReplacement) {
    // The byte FF cannot occur in UTF-8, so the writer puts U+FFFD in its place instead of
    // failing.
    WaitSetId setId("\xFF", std::nullopt);
    EXPECT_NE(DmtpJsonContext::Serialize(setId).find("\"OldId\": \"\\uFFFD\""), std::string::npos);
    EXPECT_EQ(DmtpUtility::DmtpName, "dmtp");
}

} // namespace
} // namespace pelmo::dmtp
