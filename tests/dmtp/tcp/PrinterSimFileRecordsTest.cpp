// The printer's own file-transfer records, pinned to bytes written out by hand from the wire
// layout, then held against the client's records, which were written independently.
#include "dmtp/support/Hex.h"

#include "HostileBytes.h"
#include "SimFileRecords.h"
#include "SimFileTransferFlags.h"
#include "SimFrame.h"

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/FileResourceInfo.h"
#include "dmtp/codec/packages/FileTransferRouterPackage.h"
#include "dmtp/codec/packages/WaitFileSection.h"
#include "dmtp/codec/packages/WaitFinishedPackage.h"
#include "dmtp/codec/packages/WaitSmallFilePackage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace pelmo::printersim {
namespace {

using dmtp::test::FromHex;
using dmtp::test::ToHex;
using namespace std::chrono;

// The records' Decode functions take a string view, so the spaced hex becomes a string here. It is
// built from a pair of iterators, which keeps zero bytes inside the body.
std::string BodyOfHex(std::string_view hex) {
    const auto bytes = FromHex(hex);
    return {bytes.begin(), bytes.end()};
}

// Bodies are compared as hex text, so a failed expectation prints the bytes and shows the first
// one that differs.
std::string HexOf(const std::string& body) {
    return ToHex(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

// Layout with integers least significant byte first: status 00, handle 07 00 00 00, offset 00 00
// 10 00 00 00 00 00 (0x100000 = 1,048,576), length 00 00 01 00 (65,536), index 01 00 00 00. That
// makes 21 bytes with no presence byte; the record that holds a section writes that byte itself.
constexpr std::string_view kSectionHex = "00 07 00 00 00 00 00 10 00 00 00 00 00 00 00 01 00 01 00 00 00";

SimFileSection Section() {
    return {.status = 0, .resourceHandle = 7, .offset = 1'048'576, .length = 65'536, .index = 1};
}

// 2024-01-02 03:04:05 as a UTC, a local and an unspecified word; "/s/a.pdf", "a.pdf", no
// ExtraText, 10 bytes.
constexpr std::string_view kFileInfoHex =
    "48 DC 0B 3F 7A BF C0 80  88 DC 0B 3F 7A BF C0 80  08 DC 0B 3F 7A BF C0 80"
    " 20 00 00 00  08 00 00 00 2F 73 2F 61 2E 70 64 66"
    " 05 00 00 00 61 2E 70 64 66  FF FF FF 7F  0A 00 00 00 00 00 00 00";

// Builds the record behind kFileInfoHex. The top two bits of a time word carry its kind: 01 gives
// a first byte of 48 (UTC), 10 gives 88 (local) and 00 gives 08 (unspecified). The write time must
// be set first, since the other two are made from it by clearing both bits and, for the access
// time, setting bit 63. The time words go out most significant byte first, unlike the other
// numbers.
SimRemoteFileInfo FileInfo() {
    SimRemoteFileInfo info;
    info.lastWriteTime = SimRemoteFileInfo::UtcWord(sys_days{2024y / 1 / 2} + 3h + 4min + 5s);
    constexpr std::uint64_t kinds = std::uint64_t{3} << 62;
    info.lastAccessTime = (info.lastWriteTime & ~kinds) | (std::uint64_t{1} << 63);
    info.creationTime = info.lastWriteTime & ~kinds;
    info.attributes = 0x20;
    info.fullName = "/s/a.pdf";
    info.name = "a.pdf";
    info.length = 10;
    return info;
}

// One row of the table that three tests share. The two functions hide the record's type, so
// records of different classes can sit in one vector.
struct SimRecordCase {
    std::string name;
    // What the printer's writer made of the filled-in record; hex is the independent expectation
    // for the same bytes.
    std::string body;
    std::string hex;
    // Reads the hex with the printer's reader and writes it again.
    std::function<std::string(std::string_view)> reencode;
    // The same through the client's record.
    std::function<std::string(std::string_view)> clientReencode;
};

// Nothing is caught here: the test that cuts records short relies on Decode's exception reaching
// it.
template <class Sim> std::function<std::string(std::string_view)> SimReencode() {
    return [](std::string_view body) { return Sim::Decode(body).Body(); };
}

template <class Client> std::function<std::string(std::string_view)> ClientReencode() {
    return [](std::string_view body) {
        auto block =
            dmtp::test::BlockOf(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
        Client record;
        record.Unpackage(block);
        // A client reader that stops short is reported here by its position, apart from any
        // difference in the bytes written back. The check does not end the function, so the
        // rewritten body is still compared.
        EXPECT_EQ(block.Position(), static_cast<std::int32_t>(body.size()));
        dmtp::ByteBlock out;
        record.Package(out);
        const auto bytes = out.Memory();
        return std::string(bytes.begin(), bytes.end());
    };
}

// Fields a case leaves alone keep their defaults: no ids, no message, Sign 0 and Status 0. Between
// them the cases cover absent, empty and filled values, which have different encodings and must
// survive a round trip as different things.
std::vector<SimRecordCase> Cases() {
    std::vector<SimRecordCase> cases;

    // This record and WaitSmallFilePackage write both ids, Sign, Status and then the message, so
    // the absent message is the FF FF after the status 01. Ids have a one-byte length, the message
    // a two-byte one and the path a four-byte one. File info and metadata each follow a presence
    // byte of 01, file info first.
    SimFileTransferRouterPackage pushInfo;
    pushInfo.router = {.sourceId = "c1", .targetId = "s1", .message = std::nullopt, .sign = 5, .status = 1};
    pushInfo.continuationIndex = 2;
    pushInfo.path = "a";
    pushInfo.resourceHandle = -1;
    pushInfo.fileSectionSize = 65'536;
    pushInfo.fileInfo = FileInfo();
    pushInfo.metadata = dmtp::Metadata{{"UserId", "7"}};
    cases.push_back({"FileTransferRouterPackage", pushInfo.Body(),
                     "02 63 31 02 73 31 05 00 00 00 01 FF FF  02 00 00 00  01 00 00 00 61  FF FF FF FF"
                     " 00 00 01 00  01 " +
                         std::string(kFileInfoHex) + " 01 01 00 00 00 06 55 73 65 72 49 64 01 37",
                     SimReencode<SimFileTransferRouterPackage>(),
                     ClientReencode<dmtp::FileTransferRouterPackage>()});

    // Here, as in WaitFinishedPackage, the message stands before Sign and Status: 02 00 68 69 is
    // "hi", then 03 00 00 00 and 00. The value's prefix is its length plus one, so the single byte
    // AA is written as 02 AA.
    SimWaitFileSection section;
    section.router = {
        .sourceId = std::nullopt, .targetId = std::nullopt, .message = "hi", .sign = 3, .status = 0};
    section.fileSection = Section();
    section.value = std::vector<std::uint8_t>{0xAA};
    cases.push_back({"WaitFileSection", section.Body(),
                     "FF FF 02 00 68 69 03 00 00 00 00  01 " + std::string(kSectionHex) + " 02 AA",
                     SimReencode<SimWaitFileSection>(), ClientReencode<dmtp::WaitFileSection>()});

    // With length plus one as the prefix, an empty value is 01 and an absent one would be 00. The
    // 00 before it says that there is no section.
    SimWaitFileSection emptySection;
    emptySection.value = std::vector<std::uint8_t>{};
    cases.push_back({"WaitFileSection without a section, empty value", emptySection.Body(),
                     "FF FF FF FF 00 00 00 00 00  00 01", SimReencode<SimWaitFileSection>(),
                     ClientReencode<dmtp::WaitFileSection>()});

    // A metadata entry may have a key without a value: the count 1 is followed by 01 6B for "k"
    // and FF for the missing value.
    SimWaitFinishedPackage finished;
    finished.router.sign = 5;
    finished.router.status = 1;
    finished.resourceHandle = 7;
    finished.metadata = dmtp::Metadata{{"k", std::nullopt}};
    finished.code = 6;
    cases.push_back({"WaitFinishedPackage", finished.Body(),
                     "FF FF FF FF 05 00 00 00 01  07 00 00 00  01 01 00 00 00 01 6B FF  06",
                     SimReencode<SimWaitFinishedPackage>(), ClientReencode<dmtp::WaitFinishedPackage>()});

    // Data has a plain four-byte length in this record, not length plus one, and FF FF FF FF (-1)
    // marks it absent.
    SimWaitSmallFilePackage pushSmallAnswer;
    pushSmallAnswer.router.sign = 1;
    pushSmallAnswer.router.status = 1;
    pushSmallAnswer.path = "/x";
    cases.push_back({"WaitSmallFilePackage, a push's answer", pushSmallAnswer.Body(),
                     "FF FF 01 00 00 00 01 FF FF  02 00 00 00 2F 78  00  00  FF FF FF FF",
                     SimReencode<SimWaitSmallFilePackage>(), ClientReencode<dmtp::WaitSmallFilePackage>()});

    // The counterpart of the case above: empty metadata is a presence byte 01 with count 0, and
    // empty data has length 0. The path is absent this time, which a four-byte text length shows
    // as FF FF FF 7F, not as -1.
    SimWaitSmallFilePackage pushSmall;
    pushSmall.metadata = dmtp::Metadata{};
    pushSmall.data = std::vector<std::uint8_t>{};
    cases.push_back({"WaitSmallFilePackage, empty metadata and data", pushSmall.Body(),
                     "FF FF 00 00 00 00 00 FF FF  FF FF FF 7F  01 00 00 00 00  00  00 00 00 00",
                     SimReencode<SimWaitSmallFilePackage>(), ClientReencode<dmtp::WaitSmallFilePackage>()});

    SimFileResourceInfo resource;
    resource.resourceHandle = 7;
    cases.push_back({"FileResourceInfo", resource.Body(), "07 00 00 00 00",
                     SimReencode<SimFileResourceInfo>(), ClientReencode<dmtp::FileResourceInfo>()});
    return cases;
}

// The section is checked by itself first because it is written into other records. In the loop the
// reader is fed the hand-written bytes, not the writer's output, so a mistake shared by reader and
// writer cannot cancel itself out.
TEST(PrinterSimFileRecordsTest, RecordsMatchTheirHandWrittenBytesBothWays) {
    SimRecordWriter writer;
    Section().Write(writer);
    // The constant goes through FromHex and ToHex so that both sides have the same spacing.
    EXPECT_EQ(ToHex(writer.Bytes()), ToHex(FromHex(kSectionHex)));
    // The reader is given a span, so the bytes need a named vector that outlives it.
    const auto sectionBytes = FromHex(kSectionHex);
    SimRecordReader reader{std::span<const std::uint8_t>(sectionBytes)};
    EXPECT_EQ(SimFileSection::Read(reader), Section());

    for (const auto& c : Cases()) {
        const auto expected = BodyOfHex(c.hex);
        EXPECT_EQ(HexOf(c.body), HexOf(expected)) << c.name;
        EXPECT_EQ(HexOf(c.reencode(expected)), HexOf(expected)) << c.name;
    }
}

// The client's records are its own code: reading the printer's bytes and writing them again
// must give the same bytes, or one side has the layout wrong.
TEST(PrinterSimFileRecordsTest, TheClientsRecordsReadAndWriteThePrintersBytesUnchanged) {
    for (const auto& c : Cases()) {
        EXPECT_EQ(HexOf(c.clientReencode(c.body)), HexOf(c.body)) << c.name;
    }
}

// Cuts run from 0 to one byte less than the whole, so the five-byte FileResourceInfo is tried at 0
// to 4 bytes. This holds because a missing trailing optional still has a byte of its own: no
// shorter prefix is a valid record.
TEST(PrinterSimFileRecordsTest, EveryCutOfARecordAndEveryLeftoverByteIsRefused) {
    for (const auto& c : Cases()) {
        for (std::size_t length = 0; length < c.body.size(); ++length) {
            EXPECT_THROW(c.reencode(std::string_view(c.body).substr(0, length)), std::runtime_error)
                << c.name << " cut to " << length;
        }
        // Adding a char lengthens the string by a real zero byte; Decode must notice that input is
        // left after the last field.
        EXPECT_THROW(c.reencode(c.body + '\0'), std::runtime_error) << c.name;
    }
}

// Each body is valid up to one field, and the error text must begin with that field's name.
// Otherwise a refusal for some other reason would pass as the expected one.
TEST(PrinterSimFileRecordsTest, HostileFieldsAreRefusedWithTheirField) {
    struct Case {
        std::string hex;
        std::function<void(std::string_view)> decode;
        std::string field;
    };
    // In order: a presence byte that is neither 0 nor 1; a value length still running on in its
    // sixth byte; a data length of -2, where -1 is the lowest with a meaning; a path length of -1,
    // though absent text is FF FF FF 7F; a metadata key marked absent by FF; and a metadata count
    // of 2,147,483,647 with one byte behind it.
    const std::vector<Case> cases{
        {"FF FF FF FF 00 00 00 00 00  02", [](auto body) { SimWaitFileSection::Decode(body); },
         "FileSection"},
        {"FF FF FF FF 00 00 00 00 00  00  80 80 80 80 80 01",
         [](auto body) { SimWaitFileSection::Decode(body); }, "Value"},
        {"FF FF 00 00 00 00 00 FF FF  FF FF FF 7F  00  00  FE FF FF FF",
         [](auto body) { SimWaitSmallFilePackage::Decode(body); }, "Data"},
        {"FF FF 00 00 00 00 00 FF FF  00 00 00 00  FF FF FF FF",
         [](auto body) { SimFileTransferRouterPackage::Decode(body); }, "Path"},
        {"FF FF FF FF 00 00 00 00 00  00 00 00 00  01 01 00 00 00 FF 00  00",
         [](auto body) { SimWaitFinishedPackage::Decode(body); }, "Metadata key"},
        {"FF FF FF FF 00 00 00 00 00  00 00 00 00  01 FF FF FF 7F  00",
         [](auto body) { SimWaitFinishedPackage::Decode(body); }, "Metadata count"},
    };
    for (const auto& c : cases) {
        try {
            c.decode(BodyOfHex(c.hex));
            ADD_FAILURE() << c.hex << " was read";
        } catch (const std::runtime_error& error) {
            // Searching backwards from position 0 can match just at the start, so this is a prefix
            // test.
            EXPECT_EQ(std::string(error.what()).rfind(c.field, 0), 0u) << error.what();
        }
    }

    // In a one-byte length FF already means absent, so 254 bytes is the longest text it can
    // describe and 255 must throw, not be written as a missing text.
    SimRecordWriter writer;
    EXPECT_NO_THROW(writer.Text(SimRecordWriter::TextWidth::One, std::string(254, 'a')));
    EXPECT_THROW(writer.Text(SimRecordWriter::TextWidth::One, std::string(255, 'a')), std::length_error);
}

// The count is length / size + 1 in whole numbers: 10 / 4 + 1 = 3 with a last section of 2 bytes,
// and 8 / 4 + 1 = 3 with an empty last one. An empty file still gets one section.
TEST(PrinterSimFileRecordsTest, FilesAreCutIntoLengthBySizePlusOneSections) {
    struct Case {
        std::int64_t length;
        std::int32_t size;
        std::vector<std::pair<std::int64_t, std::int32_t>> sections;
    };
    const std::vector<Case> cases{
        {10, 4, {{0, 4}, {4, 4}, {8, 2}}},
        {8, 4, {{0, 4}, {4, 4}, {8, 0}}},
        {0, 4, {{0, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::int64_t, std::int32_t>> cut;
        for (const auto& section : SimFileSection::Cut(9, c.length, c.size)) {
            EXPECT_EQ(section.resourceHandle, 9);
            // The entry is added after this check, so the size of cut is the position the section
            // should carry.
            EXPECT_EQ(section.index, static_cast<std::int32_t>(cut.size()));
            cut.emplace_back(section.offset, section.length);
        }
        EXPECT_EQ(cut, c.sections) << c.length << "/" << c.size;
    }
    // A size of 0 cannot divide a length, a negative length has no sections, and 2^40 one-byte
    // sections are more than a 32-bit index can number.
    EXPECT_THROW(SimFileSection::Cut(9, 10, 0), std::invalid_argument);
    EXPECT_THROW(SimFileSection::Cut(9, -1, 4), std::invalid_argument);
    EXPECT_THROW(SimFileSection::Cut(9, std::int64_t{1} << 40, 1), std::invalid_argument);
}

// The default block starts at 30 and has 14 rows, so it ends at 43, and 29 and 44 belong to no
// message. Even rows are requests and the odd row after each is its response.
TEST(PrinterSimFileRecordsTest, TheFlagBlockStartsAtItsStartAndWrapsPast65535) {
    const SimFileTransferFlags flags;
    EXPECT_EQ(flags.Flag(SimFileMessage::PullFileResourceInfoRequest), 30);
    EXPECT_EQ(flags.Flag(SimFileMessage::PushFileResourceInfoRequest), 34);
    EXPECT_EQ(flags.Flag(SimFileMessage::PushSmallFileResponse), 43);
    EXPECT_EQ(flags.Find(36), SimFileMessage::PushFileSectionRequest);
    EXPECT_EQ(flags.Find(29), std::nullopt);
    EXPECT_EQ(flags.Find(44), std::nullopt);
    for (int row = 0; row < SimFileTransferFlags::Count; ++row) {
        const auto message = static_cast<SimFileMessage>(row);
        EXPECT_EQ(SimFileTransferFlags::IsRequest(message), row % 2 == 0);
        // Setting the lowest bit turns a request into its response and leaves a response as it is:
        // rows 4 and 5 both give 35.
        EXPECT_EQ(flags.Flag(SimFileTransferFlags::ResponseTo(message)), 30 + (row | 1));
    }
    EXPECT_EQ(SimFileTransferFlags::RecordOf(SimFileMessage::FinishedFileResourceInfoResponse),
              SimFileRecordKind::WaitFinishedPackage);

    // Flags are 16 bits wide, so row 5 gets 65,535, row 6 gets 0 and row 13 gets 65,543 - 65,536 =
    // 7. Find has to undo the wrap: 7 maps back to row 13, while 8 and 65,529 lie just outside the
    // block.
    const SimFileTransferFlags high(65'530);
    EXPECT_EQ(high.Flag(SimFileMessage::PushFileResourceInfoResponse), 65'535);
    EXPECT_EQ(high.Flag(SimFileMessage::PushFileSectionRequest), 0);
    EXPECT_EQ(high.Flag(SimFileMessage::PushSmallFileResponse), 7);
    EXPECT_EQ(high.Find(7), SimFileMessage::PushSmallFileResponse);
    EXPECT_EQ(high.Find(8), std::nullopt);
    EXPECT_EQ(high.Find(65'529), std::nullopt);
}

// The frame itself is complete: its header gives flag 0x22 = 34 and length 0x1F = 31, and 31 bytes
// follow. The fields up to the resource handle take 29 of them, which leaves two of
// FileSectionSize's four, so the record reader must fail, not the frame reader.
TEST(PrinterSimFileRecordsTest, TheTruncatedPushInfoStopsInsideFileSectionSize) {
    const auto frame = HostileBytes::TruncatedPushFileInfo();
    ASSERT_EQ(frame.size(), 8u + 31u);
    EXPECT_EQ(ToHex(std::span(frame).first(8)), "64 6D 00 22 00 00 00 1F");
    EXPECT_EQ(ToHex(std::span(frame).subspan(8)),
              "FF FF 09 00 00 00 00 FF FF 00 00 00 00 08 00 00 00 73 63 61 6E 2E 70 64 66 00 00 00 00 00 00");
}

// A section goes out as its frame's start and, in the same gathered write, its bytes: the two
// together must be the frame the record's own body makes, its header counting the bytes too.
TEST(PrinterSimFileRecordsTest, ASectionsFrameHeadAndItsBytesMakeItsWholeFrame) {
    // The prefix holds length plus one in groups of seven bits, so 0 and 1 need one byte, 127 and
    // 128 need two (127 + 1 = 128 no longer fits in seven bits) and 70,000 needs three. The
    // header's length has to follow each step.
    for (const std::int32_t length : {0, 1, 127, 128, 70'000}) {
        SCOPED_TRACE(length);
        SimWaitFileSection section;
        section.router.sign = 9;
        section.fileSection = Section();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The pattern repeats after 256 bytes and starts at 1, so a shifted or unfilled
            // stretch shows up in the comparison.
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        auto gathered = section.FrameHead(36, length);
        gathered.insert(gathered.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(section.FrameWithValue(36, length,
                                         [&](std::span<std::uint8_t> into) {
                                             std::copy(bytes.begin(), bytes.end(), into.begin());
                                         }),
                  gathered);
        // The value is set last on purpose: both calls above had to work from the length alone,
        // and here the ordinary Body path, with the bytes in the record, must give the same frame.
        section.value = bytes;
        EXPECT_EQ(SimFrame::Encode(36, section.Body()), gathered);
    }
}

} // namespace
} // namespace pelmo::printersim
