/*
 * Packs router packages and metadata into a ByteBlock and compares the bytes as hex text, then
 * unpacks the same hex and checks the fields. Packed and Unpacked carry the two directions, so a
 * layout change in just one of them still fails against the literal. Further tests cover the
 * routing decision, keys and counts that are refused, and packages nested behind a presence byte.
 */
#include "dmtp/support/Hex.h"

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/MsgRouterPackage.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <gtest/gtest.h>

namespace pelmo::dmtp {
namespace {

using test::BlockOfHex;
using test::ToHex;

// Returning true here changes the field order: both ids, Sign, Status and only then the message.
// In WaitRouterPackage itself the message comes before Sign.
class RoutedWaitPackage : public WaitRouterPackage {
public:
    bool IncludedRouter() const override { return true; }
};

template <typename T> std::string Packed(const T& package) {
    ByteBlock block;
    package.Package(block);
    return ToHex(block.Memory());
}

// Works for a default-constructible T with Unpackage.
template <typename T> T Unpacked(std::string_view hex) {
    auto block = BlockOfHex(hex);
    T package;
    package.Unpackage(block);
    // Unread bytes would mean that the reader takes less than the writer wrote, and whatever
    // follows in a block would then be misread.
    EXPECT_EQ(block.CanReadLength(), 0);
    return package;
}

TEST(RouterPackageTest, WireFormsBothWays) {
    RouterPackage router;
    router.SourceId = "a";
    // A short string is one length byte and its bytes; FF in place of the length marks an absent
    // one, here TargetId.
    EXPECT_EQ(Packed(router), "01 61 FF");
    const auto readRouter = Unpacked<RouterPackage>("01 61 FF");
    EXPECT_EQ(readRouter.SourceId, "a");
    EXPECT_EQ(readRouter.TargetId, std::nullopt);

    MsgRouterPackage message;
    message.Message = "hi";
    // The message has a two-byte length, low byte first: 02 00, then "hi". The two FF before it
    // are the absent ids.
    EXPECT_EQ(Packed(message), "FF FF 02 00 68 69");
    EXPECT_EQ(Unpacked<MsgRouterPackage>("FF FF 02 00 68 69").Message, "hi");

    WaitRouterPackage wait;
    wait.Sign = 5;
    wait.Status = 1;
    // Two absent ids, an absent message as FF FF, Sign as four bytes with the low byte first, and
    // Status as one byte.
    EXPECT_EQ(Packed(wait), "FF FF FF FF 05 00 00 00 01");
    const auto readWait = Unpacked<WaitRouterPackage>("FF FF FF FF 05 00 00 00 01");
    EXPECT_EQ(readWait.Sign, 5);
    EXPECT_EQ(readWait.Status, 1);
    EXPECT_EQ(readWait.Message, std::nullopt);

    RoutedWaitPackage routed;
    routed.SourceId = "c1";
    routed.TargetId = "s1";
    routed.Sign = 5;
    routed.Status = 1;
    // Same fields as above, but the absent message (FF FF) now closes the package.
    EXPECT_EQ(Packed(routed), "02 63 31 02 73 31 05 00 00 00 01 FF FF");
    const auto readRouted = Unpacked<RoutedWaitPackage>("02 63 31 02 73 31 05 00 00 00 01 FF FF");
    EXPECT_EQ(readRouted.TargetId, "s1");
    EXPECT_EQ(readRouted.Sign, 5);
}

TEST(RouterPackageTest, RouteAndSwitchId) {
    // Source, target and the expected Route(). A missing source or a target made up of white space
    // alone gives false; white space is judged by Unicode, not just ASCII.
    const std::tuple<std::optional<std::string>, std::optional<std::string>, bool> cases[] = {
        {"x", " ", false},
        {"x", "x", true},
        {std::nullopt, "x", false},
        {"x", "", false},
        {"x", "\xE3\x80\x80", false}, // ideographic space
        {"x", "\xC2\xA0\t", false},   // no-break space and tab
        {"x", "\xE2\x80\x8B", true},  // zero-width space is not White_Space
    };
    for (const auto& [source, target, route] : cases) {
        RouterPackage package;
        package.SourceId = source;
        package.TargetId = target;
        EXPECT_EQ(package.Route(), route) << target.value_or("(null)");
    }
    RouterPackage package;
    package.SourceId = "a";
    package.TargetId = "b";
    package.SwitchId();
    // SwitchId exchanges the two ids, so a second call restores the first state.
    EXPECT_EQ(package.SourceId, "b");
    package.SwitchId();
    EXPECT_EQ(package.SourceId, "a");
    EXPECT_EQ(package.TargetId, "b");
}

TEST(MetadataTest, WireFormsBothWays) {
    // Four-byte entry count, low byte first, then each key and value as short strings: 06
    // "UserId", 01 "7".
    EXPECT_EQ(Packed(Metadata{{"UserId", "7"}}), "01 00 00 00 06 55 73 65 72 49 64 01 37");
    EXPECT_EQ(Packed(Metadata{}), "00 00 00 00");
    EXPECT_EQ(Packed(Metadata{{"k", std::nullopt}}), "01 00 00 00 01 6B FF");

    const auto read = Unpacked<Metadata>("01 00 00 00 06 55 73 65 72 49 64 01 37");
    EXPECT_EQ(read, (Metadata{{"UserId", "7"}}));
    const auto nullValue = Unpacked<Metadata>("01 00 00 00 01 6B FF");
    // Find has two kinds of "nothing": nullptr for an unknown key, and a pointer to an empty
    // optional for a key with a null value. The assertion must come before the dereference.
    ASSERT_NE(nullValue.Find("k"), nullptr);
    EXPECT_EQ(*nullValue.Find("k"), std::nullopt);

    // The same key twice: one entry with the second value, in its first place.
    const auto twice = Unpacked<Metadata>("03 00 00 00 01 61 01 31 01 62 01 32 01 61 01 33");
    EXPECT_EQ(twice, (Metadata{{"a", "3"}, {"b", "2"}}));
    // Read as a signed number this count is -1, and it yields an empty table instead of an error.
    EXPECT_EQ(Unpacked<Metadata>("FF FF FF FF").Count(), 0u);
    const Metadata cased{{"Key", "v"}};
    EXPECT_EQ(cased.Find("key"), nullptr);
}

TEST(MetadataTest, RefusesBadInput) {
    ByteBlock block;
    // A length of 255 would need the length byte FF, which already means null, so such a key
    // cannot be written.
    EXPECT_THROW(Metadata({{std::string(255, 'k'), "v"}}).Package(block), ArgumentOutOfRange);

    // One entry whose key is FF (null) and whose value is "1".
    auto nullKey = BlockOfHex("01 00 00 00 FF 01 31");
    Metadata metadata;
    EXPECT_THROW(metadata.Unpackage(nullKey), ArgumentNull);

    // A huge count against a short body fails at the end of the bytes, allocating nothing.
    auto huge = BlockOfHex("FF FF FF 7F 01 61 01 31");
    Metadata partial;
    // The count claims 2147483647 entries, but the bytes hold one pair. Reading the second key
    // runs out of data and throws.
    EXPECT_THROW(partial.Unpackage(huge), ArgumentOutOfRange);
    // The pair read before the failure stays in the object, so a throwing Unpackage can leave it
    // partly filled.
    EXPECT_EQ(partial.Count(), 1u);
}

TEST(NestedPackageTest, PresenceByteThenThePackage) {
    ByteBlock block;
    const Metadata metadata{{"a", "b"}};
    block.WritePackage(&metadata);
    block.WritePackage(nullptr);
    // 01 announces a package and its own bytes follow; a null pointer is the single byte 00.
    EXPECT_EQ(ToHex(block.Memory()), "01 01 00 00 00 01 61 01 62 00");
    // Writing left the position at the end, so it must go back to the start before reading.
    block.SetPosition(0);
    auto read = block.ReadPackage<Metadata>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, metadata);
    EXPECT_EQ(block.ReadPackage<Metadata>(), nullptr);
}

} // namespace
} // namespace pelmo::dmtp
