/*
 * Compares the channel records with their exact bytes in both directions. A record is filled,
 * packed and compared as hex; the same hex is then read into a fresh record, which must consume
 * all of it and show the same members. Shortened records and an overlong block count must end in a
 * DmtpError.
 */
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/ChannelPackage.h"
#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/WaitCreateChannelPackage.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/support/Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

std::string Packed(const IPackage& package) {
    ByteBlock block;
    package.Package(block);
    return ToHex(block.Memory());
}

// Reads one record from hex and checks that the reader stopped exactly at the end. The check is an
// EXPECT because gtest's ASSERT macros return without a value, which a function with a result does
// not allow.
template <class T> std::unique_ptr<T> ReadHex(const std::string& hex) {
    auto block = BlockOfHex(hex);
    auto package = std::make_unique<T>();
    package->Unpackage(block);
    EXPECT_EQ(block.Position(), block.Length()) << hex;
    return package;
}

// Every proper prefix of a record fails with the codec's error and never reads past it.
template <class T> void EveryCutFails(const std::string& hex) {
    const auto bytes = FromHex(hex);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto block = BlockOf(std::span(bytes.data(), cut));
        T package;
        EXPECT_THROW(package.Unpackage(block), DmtpError) << "cut at " << cut;
    }
}

TEST(ChannelPackagesTest, CreateChannelRecordsWriteAndReadTheirBytes) {
    struct Case {
        std::string name;
        std::function<void(WaitCreateChannelPackage&)> fill;
        std::string hex;
    };
    // Layout, by the routed case: SourceId and TargetId with a one-byte length, Message with a
    // two-byte length, Sign in four bytes, Status and Random in one each, ChannelId in four, a
    // presence byte for the metadata, then its count and entries. Numbers have their low byte
    // first, so -2 is FE FF FF FF; a null text is a length of all FF.
    const std::vector<Case> cases{
        {"request for id 5, no metadata entries",
         [](WaitCreateChannelPackage& p) {
             p.ChannelId = 5;
             p.Metadata = std::make_shared<Metadata>();
         },
         "FF FF FF FF 00 00 00 00 00 00 05 00 00 00 01 00 00 00 00"},
        {"routed answer with Random, Sign, Status, message and a metadata entry",
         [](WaitCreateChannelPackage& p) {
             p.SourceId = "a";
             p.TargetId = "b";
             p.Message = "m";
             p.Sign = 7;
             p.Status = 11;
             p.Random = true;
             p.ChannelId = -2;
             p.Metadata = std::make_shared<Metadata>(Metadata{{"k", "v"}});
         },
         "01 61 01 62 01 00 6D 07 00 00 00 0B 01 FE FF FF FF 01 01 00 00 00 01 6B 01 76"},
        {"null metadata", [](WaitCreateChannelPackage& p) { p.ChannelId = 1; },
         "FF FF FF FF 00 00 00 00 00 00 01 00 00 00 00"},
    };
    for (const auto& c : cases) {
        WaitCreateChannelPackage written;
        c.fill(written);
        EXPECT_EQ(Packed(written), c.hex) << c.name;
        const auto read = ReadHex<WaitCreateChannelPackage>(c.hex);
        EXPECT_EQ(Packed(*read), c.hex) << c.name;
        EXPECT_EQ(read->Sign, written.Sign) << c.name;
        EXPECT_EQ(read->Random, written.Random) << c.name;
        EXPECT_EQ(read->ChannelId, written.ChannelId) << c.name;
        // Null metadata ends the record with presence byte 00, while empty metadata writes 01 and
        // a count of 0, so the two stay apart.
        EXPECT_EQ(read->Metadata == nullptr, written.Metadata == nullptr) << c.name;
        // A leading 01 is the length of SourceId "a"; the one case that has it also sets TargetId,
        // and the others start with FF for null.
        EXPECT_EQ(read->Route(), c.hex.starts_with("01")) << c.name;
    }
    // The routed case has every member filled, so the cuts also fall inside texts and metadata.
    EveryCutFails<WaitCreateChannelPackage>(cases[1].hex);
}

TEST(ChannelPackagesTest, ChannelDataRecordsCarryTheirBlockOrNone) {
    ChannelPackage data;
    data.ChannelId = 5;
    data.Data = std::make_unique<ByteBlock>();
    data.Data->Write(std::string_view("hi"));
    // The block's count is stored plus one: 03 means two bytes, which leaves 00 to mean no block,
    // as at the end of orderHex.
    const std::string dataHex = "FF FF FF FF 00 00 05 00 00 00 03 68 69";
    EXPECT_EQ(Packed(data), dataHex);
    EXPECT_EQ(data.PayloadSize(), 2);

    ChannelPackage order;
    order.SourceId = "s";
    order.Message = "done";
    order.RunNow = true;
    order.DataType = static_cast<std::uint8_t>(ChannelDataType::Complete);
    order.ChannelId = 1;
    const std::string orderHex = "01 73 FF 04 00 64 6F 6E 65 01 01 01 00 00 00 00";
    EXPECT_EQ(Packed(order), orderHex);
    // Without a block the size comes from the message: "done" has four bytes.
    EXPECT_EQ(order.PayloadSize(), 4);

    const auto readData = ReadHex<ChannelPackage>(dataHex);
    ASSERT_NE(readData->Data, nullptr);
    EXPECT_EQ(readData->Data->ToString(), "hi");
    EXPECT_EQ(readData->Type(), ChannelDataType::Data);
    const auto readOrder = ReadHex<ChannelPackage>(orderHex);
    EXPECT_EQ(readOrder->Data, nullptr);
    EXPECT_TRUE(readOrder->RunNow);
    EXPECT_EQ(readOrder->Type(), ChannelDataType::Complete);
    EXPECT_EQ(readOrder->Message, "done");
    EXPECT_EQ(readOrder->SourceId, "s");
    EXPECT_EQ(readOrder->TargetId, std::nullopt);

    EveryCutFails<ChannelPackage>(dataHex);
    // A block longer than what is left is refused before anything is allocated.
    EXPECT_THROW(ReadHex<ChannelPackage>("FF FF FF FF 00 00 05 00 00 00 FF FF FF FF 0F 68"), DmtpError);
}

} // namespace
} // namespace pelmo::dmtp::test
