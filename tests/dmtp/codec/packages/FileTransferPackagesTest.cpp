/*
 * Holds the file transfer records to their exact bytes and to their behaviour on input that is cut
 * short or claims too much. A table of cases pairs a factory with the expected bytes; one
 * parameterized test packs and reads back each case, another cuts it at every length. Single tests
 * then cover what bytes alone do not show: equality, partial data, reading a section in place or
 * while its body is still arriving, and the return of rented memory. Input with wrong counts or
 * presence bytes has its own table, where a DmtpError is the only accepted result.
 */
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/FileResourceInfo.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/codec/packages/FileTransferRouterPackage.h"
#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"
#include "dmtp/codec/packages/WaitFileSection.h"
#include "dmtp/codec/packages/WaitFinishedPackage.h"
#include "dmtp/codec/packages/WaitSmallFilePackage.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/support/CountingArrayPool.h"
#include "dmtp/support/Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace pelmo::dmtp {
namespace {

using ByteVector = std::vector<std::uint8_t>;

using test::FromHex;

ByteVector Concat(ByteVector a, const ByteVector& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ByteVector Pack(const IPackage& package) {
    ByteBlock block;
    package.Package(block);
    const auto memory = block.Memory();
    // Copied out, since the memory belongs to a block that ends with this function.
    return ByteVector(memory.begin(), memory.end());
}

// The bytes in a block whose rented array holds more (stale) bytes after
// Length, so a reader that looks past Length would find them.
ByteBlock BlockOf(const ByteVector& bytes, std::size_t length) {
    ByteBlock block;
    block.Write(std::span<const std::uint8_t>(bytes));
    // Shortened only after all bytes are written; this is what leaves the cut-off rest lying
    // behind Length.
    block.SetLength(static_cast<std::int32_t>(length));
    // Reading has to start at the first byte, wherever writing left the position.
    block.SetPosition(0);
    return block;
}

// Reads a record that must use up its bytes exactly; a reader that stops early would otherwise go
// unnoticed.
template <class T> std::unique_ptr<T> Read(const ByteVector& bytes) {
    auto block = BlockOf(bytes, bytes.size());
    auto package = std::make_unique<T>();
    package->Unpackage(block);
    EXPECT_EQ(block.Position(), block.Length()) << "the record must end where its bytes end";
    return package;
}

// Status in one byte, ResourceHandle 7 in four, Offset in eight (00 00 10 00 ... is 0x100000 =
// 1048576), Length in four (00 00 01 00 is 0x10000 = 65536) and Index 1 in four, 21 bytes in all.
// The order differs from the order in which Section() sets the members.
const std::string kSectionHex = "00 07 00 00 00 00 00 10 00 00 00 00 00 00 00 01 00 01 00 00 00";
// A four-byte count of entries, then key and value, each behind a one-byte length.
const std::string kUserMetadataHex = "01 00 00 00 06 55 73 65 72 49 64 01 37"; // {"UserId": "7"}
// 2024-01-02 03:04:05 as UTC, as local kind and unspecified, then a word with
// both kind bits.
const std::uint64_t kUtcWord = 0x48DC0B3F7ABFC080;
const std::uint64_t kLocalWord = 0x88DC0B3F7ABFC080;
// Such a word has to travel unchanged: the record keeps the raw 64 bits, so the bytes written are
// C0 00 ... 01 again.
const std::uint64_t kOddWord = 0xC000000000000001;

// Makes a new section on each call, so a test can change or hand over its copy without touching
// another test's. Status keeps its default, the leading 00 of kSectionHex.
std::shared_ptr<FileSection> Section() {
    auto section = std::make_shared<FileSection>();
    section->ResourceHandle = 7;
    section->Offset = 1'048'576;
    section->Length = 65'536;
    section->Index = 1;
    return section;
}

std::shared_ptr<Metadata> UserMetadata() {
    return std::make_shared<Metadata>(Metadata{{"UserId", "7"}});
}

// ExtraText stays unset on purpose, to bring its null form into the expected bytes.
std::shared_ptr<RemoteFileInfo> FileInfo() {
    auto info = std::make_shared<RemoteFileInfo>();
    info->LastWriteTime = DmtpDateTime::FromWord(kUtcWord);
    info->LastAccessTime = DmtpDateTime::FromWord(kLocalWord);
    info->CreationTime = DmtpDateTime::FromWord(kOddWord);
    info->Attributes = 0x80;
    info->FullName = "/s/a.pdf";
    info->Name = "a.pdf";
    info->Length = 100;
    return info;
}
// Unlike the other numbers, the three times are written with the high byte first. Then come
// Attributes in four bytes, FullName and Name behind four-byte lengths (8 and 5), the null
// ExtraText as FF FF FF 7F, and Length 100 (0x64) in eight bytes.
const std::string kFileInfoHex = "48 DC 0B 3F 7A BF C0 80  88 DC 0B 3F 7A BF C0 80  C0 00 00 00 00 00 00 01"
                                 "  80 00 00 00  08 00 00 00 2F 73 2F 61 2E 70 64 66  05 00 00 00 61 2E 70 "
                                 "64 66"
                                 "  FF FF FF 7F  64 00 00 00 00 00 00 00";

// One record and its wire form. The record comes from a factory because the cases are copied into
// gtest's parameter list, while a record behind a unique_ptr cannot be copied. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct RecordCase {
    std::string name;
    std::function<std::unique_ptr<IPackage>()> make;
    ByteVector bytes;
};

// gtest finds this overload by argument lookup and prints the case's name in a failure, instead of
// a dump of the struct.
void PrintTo(const RecordCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

// Every record of the file transfer, value -> exact bytes; both directions are
// checked: packing gives the bytes, and reading them into a fresh record packs
// to the same bytes again, so no member is lost or reordered.
std::vector<RecordCase> RecordCases() {
    std::vector<RecordCase> cases;
    cases.push_back(
        {"FileSection", [] { return std::make_unique<FileSection>(*Section()); }, FromHex(kSectionHex)});
    cases.push_back(
        {"RemoteFileInfoWithNullExtraText",
         []() -> std::unique_ptr<IPackage> { return std::make_unique<RemoteFileInfo>(*FileInfo()); },
         FromHex(kFileInfoHex)});
    cases.push_back({"RemoteFileInfoKeepsThePeersExtraText",
                     []() -> std::unique_ptr<IPackage> {
                         auto info = std::make_unique<RemoteFileInfo>();
                         // A text given by the other side is kept and written, here as length 1
                         // and 78. The two names in front of it are unset and take the null form
                         // FF FF FF 7F.
                         info->ExtraText = "x";
                         return info;
                     },
                     FromHex("00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                             "00 00 00 00 00 00 00 00"
                             "  00 00 00 00  FF FF FF 7F  FF FF FF 7F  01 00 00 "
                             "00 78  00 00 00 00 00 00 00 00")});
    cases.push_back({"FileResourceInfoWithoutItsLocalMembers",
                     []() -> std::unique_ptr<IPackage> {
                         auto resource = std::make_unique<FileResourceInfo>();
                         resource->ResourceHandle = 7;
                         resource->FileInfo = FileInfo();
                         // This size and the section list below are local: the expected bytes hold
                         // just the handle, the presence byte 01 and the file info. Setting them
                         // here shows that they do not leak into the record.
                         resource->FileSectionSize = 65'536;
                         resource->FileSections = {*Section()};
                         return resource;
                     },
                     FromHex("07 00 00 00  01 " + kFileInfoHex)});
    cases.push_back({"FileResourceInfoWithoutFileInfo",
                     []() -> std::unique_ptr<IPackage> {
                         auto resource = std::make_unique<FileResourceInfo>();
                         // Negative handles are written in two's complement, so -1 is FF FF FF FF.
                         // The 00 after it says that no file info follows.
                         resource->ResourceHandle = -1;
                         return resource;
                     },
                     FromHex("FF FF FF FF  00")});
    cases.push_back({"WaitFileSectionCarriesSignAndStatusAfterMessage",
                     []() -> std::unique_ptr<IPackage> {
                         auto request = std::make_unique<WaitFileSection>();
                         request->Sign = 5;
                         request->Status = 1;
                         request->FileSection = Section();
                         request->Value = std::make_unique<ByteBlock>();
                         // Two bytes are written with the count 03, as the value's count is stored
                         // plus one and 00 is kept for a missing value. The temporary vector
                         // behind the span lives until the end of the statement, which is long
                         // enough for the write.
                         request->Value->Write(std::span<const std::uint8_t>(FromHex("AA BB")));
                         return request;
                     },
                     FromHex("FF FF  FF FF  05 00 00 00 01  01 " + kSectionHex + "  03 AA BB")});
    // Both nested parts are missing, so the record ends in 00 for the section and 00 for the
    // value. Message is set here, which shows its two-byte length 02 00 standing before Sign and
    // Status.
    cases.push_back({"WaitFileSectionWithoutSectionOrValue",
                     []() -> std::unique_ptr<IPackage> {
                         auto answer = std::make_unique<WaitFileSection>();
                         answer->SourceId = "s1";
                         answer->TargetId = "c1";
                         answer->Message = "no";
                         answer->Sign = 9;
                         answer->Status = 4;
                         return answer;
                     },
                     FromHex("02 73 31  02 63 31  02 00 6E 6F  09 00 00 00 04  00  00")});
    cases.push_back({"WaitFinishedPackage",
                     []() -> std::unique_ptr<IPackage> {
                         auto finished = std::make_unique<WaitFinishedPackage>();
                         finished->Sign = 2;
                         finished->ResourceHandle = 7;
                         finished->Metadata = UserMetadata();
                         // Code is the last byte, 06, after the metadata rather than next to
                         // Status.
                         finished->Code = ResultCode::Canceled;
                         return finished;
                     },
                     FromHex("FF FF  FF FF  02 00 00 00 00  07 00 00 00  01 " + kUserMetadataHex + "  06")});
    // In this record Sign and Status come before the message, the reverse of WaitFileSection. Path
    // has a four-byte length, the missing file info is 00, and missing data is a count of FF FF FF
    // FF.
    cases.push_back({"WaitSmallFilePushAnswerWithoutFileInfoAndData",
                     []() -> std::unique_ptr<IPackage> {
                         auto answer = std::make_unique<WaitSmallFilePackage>();
                         answer->SourceId = "c1";
                         answer->TargetId = "s1";
                         answer->Sign = 5;
                         answer->Status = 1;
                         answer->Path = "/p";
                         answer->Metadata = UserMetadata();
                         return answer;
                     },
                     FromHex("02 63 31  02 73 31  05 00 00 00 01  FF FF  02 00 00 00 2F 70  01 " +
                             kUserMetadataHex + "  00  FF FF FF FF")});
    cases.push_back(
        {"WaitSmallFileWithEmptyData",
         []() -> std::unique_ptr<IPackage> {
             auto request = std::make_unique<WaitSmallFilePackage>();
             request->FileInfo = FileInfo();
             // Empty data is not missing data: it is written as the count 0, against FF FF FF FF
             // for none, and an empty file depends on that difference.
             request->Data = ByteVector{};
             return request;
         },
         FromHex("FF FF  00 00 00 00 00  FF FF  FF FF FF 7F  00  01 " + kFileInfoHex + "  00 00 00 00")});
    // The numbers with different values show the member order: ContinuationIndex 3 before Path,
    // then ResourceHandle 7 and FileSectionSize 65536 (00 00 01 00). File info comes before the
    // metadata here, whereas WaitSmallFilePackage writes the metadata first.
    cases.push_back({"FileTransferRouterPackageCarriesSignAndStatusBeforeMessage",
                     []() -> std::unique_ptr<IPackage> {
                         auto request = std::make_unique<FileTransferRouterPackage>();
                         request->SourceId = "c1";
                         request->TargetId = "s1";
                         request->Sign = 5;
                         request->Status = 1;
                         request->ContinuationIndex = 3;
                         request->Path = "/p";
                         request->ResourceHandle = 7;
                         request->FileSectionSize = 65'536;
                         request->FileInfo = FileInfo();
                         request->Metadata = UserMetadata();
                         return request;
                     },
                     FromHex("02 63 31  02 73 31  05 00 00 00 01  FF FF  03 00 "
                             "00 00  02 00 00 00 2F 70"
                             "  07 00 00 00  00 00 01 00  01 " +
                             kFileInfoHex + "  01 " + kUserMetadataHex)});
    // With nothing set, the record still has its full frame: null texts in their two widths, zeros
    // for the numbers and a 00 presence byte for each nested record.
    cases.push_back(
        {"FileTransferRouterPackageWithAbsentNestedRecords",
         []() -> std::unique_ptr<IPackage> { return std::make_unique<FileTransferRouterPackage>(); },
         FromHex("FF FF  00 00 00 00 00  FF FF  00 00 00 00  FF FF "
                 "FF 7F  00 00 00 00  00 00 00 00  00  00")});
    return cases;
}

// A fresh record of the same type as the case's, to read into.
std::unique_ptr<IPackage> EmptyLike(const IPackage& package) {
    if (dynamic_cast<const FileSection*>(&package)) {
        return std::make_unique<FileSection>();
    }
    if (dynamic_cast<const RemoteFileInfo*>(&package)) {
        return std::make_unique<RemoteFileInfo>();
    }
    if (dynamic_cast<const FileResourceInfo*>(&package)) {
        return std::make_unique<FileResourceInfo>();
    }
    if (dynamic_cast<const WaitFileSection*>(&package)) {
        return std::make_unique<WaitFileSection>();
    }
    if (dynamic_cast<const WaitFinishedPackage*>(&package)) {
        return std::make_unique<WaitFinishedPackage>();
    }
    if (dynamic_cast<const WaitSmallFilePackage*>(&package)) {
        return std::make_unique<WaitSmallFilePackage>();
    }
    // Whatever matched no branch above gets this type, so a new record type in RecordCases needs
    // its own branch, or its bytes are read as a router package.
    return std::make_unique<FileTransferRouterPackage>();
}

class FileTransferRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(FileTransferRecordTest, PacksToTheExactBytesAndReadsThemBack) {
    const auto record = GetParam().make();
    const ByteVector& expected = GetParam().bytes;
    // Packing is checked apart from reading; if it were only a round trip, the same mistake in
    // writer and reader would cancel out.
    EXPECT_EQ(Pack(*record), expected);

    auto block = BlockOf(expected, expected.size());
    auto read = EmptyLike(*record);
    // Reading starts from an untouched record, so a member the reader skips keeps its default and
    // shows up as a difference when packed again.
    read->Unpackage(block);
    EXPECT_EQ(block.Position(), block.Length());
    EXPECT_EQ(Pack(*read), expected);
}

// Hostile input: every truncation of a valid record fails with a protocol
// error, and no read ever reaches the bytes that lie in the buffer beyond
// Length.
TEST_P(FileTransferRecordTest, EveryTruncationFailsWithoutReadingPastLength) {
    const auto record = GetParam().make();
    const ByteVector& bytes = GetParam().bytes;
    // Stops before the full size, since the whole record is valid and reads without an error.
    // Length 0 is included: an empty block is not a record of defaults.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        // The cut bytes are still present behind Length. A reader that ignored Length would find a
        // complete record there, throw nothing and so fail the test.
        auto block = BlockOf(bytes, length);
        auto read = EmptyLike(*record);
        EXPECT_THROW(read->Unpackage(block), DmtpError) << "truncated to " << length << " bytes";
    }
}

// Takes the test names from the cases, so a failure names the record instead of an index.
INSTANTIATE_TEST_SUITE_P(Records, FileTransferRecordTest, testing::ValuesIn(RecordCases()),
                         [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(FileTransferRecordsTest, SectionsThatDifferOnlyInStatusAreEqual) {
    FileSection a = *Section();
    FileSection b = a;
    // Status is progress, not identity: a finished section must still equal the one that was asked
    // for.
    b.Status = FileSection::kStatusFinished;
    EXPECT_EQ(a, b);
    // Each change touches a single member of a fresh copy, so a comparison that left out one of
    // the four would be caught by its own case.
    for (auto change : std::vector<std::function<void(FileSection&)>>{
             [](FileSection& s) { s.Index = 2; }, [](FileSection& s) { s.Offset = 0; },
             [](FileSection& s) { s.Length = 1; }, [](FileSection& s) { s.ResourceHandle = 8; }}) {
        FileSection other = a;
        change(other);
        EXPECT_NE(a, other);
    }
}

TEST(FileTransferRecordsTest, ReadingASectionRecordFillsEveryMember) {
    // substr(2) drops the two hex digits of the status byte and 04 takes their place, so Status
    // differs from its default and is shown to be read.
    const auto section = Read<FileSection>(FromHex("04" + kSectionHex.substr(2)));
    EXPECT_EQ(section->Status, FileSection::kStatusFinished);
    EXPECT_EQ(section->ResourceHandle, 7);
    EXPECT_EQ(section->Offset, 1'048'576);
    EXPECT_EQ(section->Length, 65'536);
    EXPECT_EQ(section->Index, 1);
}

TEST(FileTransferRecordsTest, SmallFileWritesOnlyTheFirstLenBytesAndReadsBackWithLenZero) {
    WaitSmallFilePackage answer;
    answer.Data = ByteVector(4096, 0x5A);
    // Data is a buffer of 4096 bytes of which 100 are filled. The count written is 64 00 00 00,
    // that is 100, and the rest of the buffer stays out of the record.
    answer.Len = 100;
    const ByteVector packed = Pack(answer);
    const ByteVector head = FromHex("FF FF  00 00 00 00 00  FF FF  FF FF FF 7F  00  00  64 00 00 00");
    EXPECT_EQ(packed, Concat(head, ByteVector(100, 0x5A)));

    const auto read = Read<WaitSmallFilePackage>(packed);
    ASSERT_TRUE(read->Data);
    EXPECT_EQ(read->Data->size(), 100u);
    // Len is not sent as such: the reader sizes Data to the count, 100, and leaves Len at 0.
    EXPECT_EQ(read->Len, 0);
    EXPECT_EQ(read->FileInfo, nullptr);
    EXPECT_EQ(read->Metadata, nullptr);
}

TEST(FileTransferRecordsTest, SmallFileRefusesALenOutsideItsData) {
    // The values lie just outside both ends of a four-byte buffer. The fault is the caller's, so
    // it is an ArgumentOutOfRange and not a DmtpError.
    for (const std::int32_t len : {-1, 5}) {
        WaitSmallFilePackage answer;
        answer.Data = ByteVector(4, 0x01);
        answer.Len = len;
        ByteBlock block;
        EXPECT_THROW(answer.Package(block), ArgumentOutOfRange) << len;
    }
}

TEST(FileTransferRecordsTest, ReadRecordsKeepTheirNestedRecordsAndBytes) {
    const auto section =
        Read<WaitFileSection>(FromHex("FF FF  FF FF  05 00 00 00 01  01 " + kSectionHex + "  03 AA BB"));
    ASSERT_NE(section->FileSection, nullptr);
    EXPECT_EQ(*section->FileSection, *Section());
    ASSERT_NE(section->Value, nullptr);
    EXPECT_EQ(section->Value->Length(), 2);
    // The value is handed out with its position at its start, ready to be read from there.
    EXPECT_EQ(section->Value->Position(), 0);
    EXPECT_EQ(section->Value->Memory()[1], 0xBB);
    // Dispose lets go of the value at once, without waiting for the record to be destroyed.
    section->Dispose();
    EXPECT_EQ(section->Value, nullptr);

    const auto finished = Read<WaitFinishedPackage>(
        FromHex("FF FF  FF FF  02 00 00 00 00  07 00 00 00  01 " + kUserMetadataHex + "  06"));
    EXPECT_EQ(finished->Code, ResultCode::Canceled);
    ASSERT_NE(finished->Metadata, nullptr);
    EXPECT_EQ(*finished->Metadata, *UserMetadata());
}

TEST(FileTransferRecordsTest, ASectionReadInPlaceLeavesItsBytesInTheFrameBody) {
    const auto bytes = FromHex("FF FF  FF FF  05 00 00 00 01  01 " + kSectionHex + "  03 AA BB");
    auto body = std::make_unique<ByteBlock>(BlockOf(bytes, bytes.size()));
    body->SetPosition(bytes.size()); // a frame body comes with its Position at its end
    // Taken before the move: moving the unique_ptr changes the owner but not the block, so this
    // address stays good for the comparison below.
    const auto* frame = body->Memory().data();
    WaitFileSection section;
    section.UnpackageInPlace(std::move(body));
    ASSERT_NE(section.FileSection, nullptr);
    EXPECT_EQ(*section.FileSection, *Section());
    EXPECT_EQ(section.Sign, 5);
    EXPECT_EQ(section.Status, 1);
    // After an in-place read the bytes are reached through Data(), a view into the body the record
    // now owns; Value stays null because no block of its own is made.
    EXPECT_EQ(section.Value, nullptr);
    const auto data = section.Data();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(ByteVector(data->begin(), data->end()), (ByteVector{0xAA, 0xBB}));
    // The view must begin two bytes before the end of the frame's own memory, where AA BB lie.
    // Equal contents alone would also pass for a copy.
    EXPECT_EQ(data->data(), frame + bytes.size() - 2);
    // Written again, it is the record it was read from.
    EXPECT_EQ(Pack(section), bytes);
    // The view taken above must not be used past this point, since the body it looks into is given
    // up.
    section.Dispose();
    EXPECT_EQ(section.Data(), std::nullopt);

    // A null body reads like an empty one, and fails as one.
    EXPECT_THROW(WaitFileSection().UnpackageInPlace(nullptr), DmtpError);
    // The last two bytes are 00 for no section and 01 for a value of 1 - 1 = 0 bytes. Data() then
    // holds an empty view, which differs from the nullopt of a record without a value.
    const auto empty = FromHex("FF FF  FF FF  05 00 00 00 01  00  01");
    WaitFileSection noSection;
    noSection.UnpackageInPlace(std::make_unique<ByteBlock>(BlockOf(empty, empty.size())));
    EXPECT_EQ(noSection.FileSection, nullptr);
    ASSERT_TRUE(noSection.Data().has_value());
    EXPECT_TRUE(noSection.Data()->empty());
}

TEST(FileTransferRecordsTest, ASectionsHeadIsReadFromABodyThatIsStillArriving) {
    const auto bytes = FromHex("FF FF  FF FF  05 00 00 00 01  01 " + kSectionHex + "  03 AA BB");
    // The record has 34 bytes and its last two are the value, so start is 32 and the count 03 is
    // the byte at 31. Lengths 0 to 31 lack the count; 32, 33 and 34 give the place, the first two
    // before the value is complete.
    const auto start = static_cast<std::int32_t>(bytes.size()) - 2;
    // Every prefix: nothing until the count of the bytes is in, then where they lie, and the
    // body's position is left where it was.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        SCOPED_TRACE(length);
        auto body = BlockOf(bytes, length);
        // A body that is being filled has its position at the end of what has arrived. The head
        // must be read from the front all the same, and the next bytes must be appended where they
        // would have been.
        body.SetPosition(static_cast<std::int32_t>(length));
        // A new record for each length, so that nothing read from a shorter prefix can pass for a
        // result of this one.
        WaitFileSection head;
        const auto place = head.UnpackageHead(body);
        EXPECT_EQ(body.Position(), static_cast<std::int32_t>(length));
        if (static_cast<std::int32_t>(length) < start) {
            EXPECT_FALSE(place.has_value());
            continue;
        }
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->Start, start);
        EXPECT_EQ(place->Length, 2);
        ASSERT_NE(head.FileSection, nullptr);
        EXPECT_EQ(*head.FileSection, *Section());
        EXPECT_EQ(head.Sign, 5);
    }
    // A record without bytes has no place for them.
    const auto empty = FromHex("FF FF  FF FF  05 00 00 00 01  01 " + kSectionHex + "  00");
    auto body = BlockOf(empty, empty.size());
    EXPECT_FALSE(WaitFileSection().UnpackageHead(body).has_value());
}

using test::CountingPool;

TEST(FileTransferRecordsTest, AFileSectionRecordGivesItsValueBackWhenDestroyed) {
    // Declared outside the inner scope because the block gives its array back to the pool when the
    // record is destroyed, so the pool has to live longer.
    CountingPool pool;
    {
        WaitFileSection record;
        record.Value = std::make_unique<ByteBlock>(32, pool);
        EXPECT_EQ(pool.rented, 1);
        EXPECT_EQ(pool.returned, 0);
    }
    EXPECT_EQ(pool.returned, 1);
}

// Bytes that no valid record has, with the reader to try on them. read unpacks into a temporary
// record of the fitting type, so one test body serves all types.
struct HostileCase {
    std::string name;
    std::function<void(ByteBlock&)> read;
    ByteVector bytes;
};

void PrintTo(const HostileCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class FileTransferHostileInputTest : public testing::TestWithParam<HostileCase> {};

TEST_P(FileTransferHostileInputTest, FailsWithAProtocolError) {
    const auto& scenario = GetParam();
    auto block = BlockOf(scenario.bytes, scenario.bytes.size());
    EXPECT_THROW(scenario.read(block), DmtpError);
}

// The counts promise far more than follows: 64 announces 99 section bytes where one is left, and
// FF FF FF 7F announces 2147483647 data bytes or metadata entries. The text case uses FE FF FF 7F,
// one less, because for a text FF FF FF 7F means null and would be accepted. The last case ends
// three bytes into the first eight-byte time of its file info.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileTransferHostileInputTest,
    testing::Values(
        HostileCase{"PresenceByteNeitherZeroNorOne", [](ByteBlock& b) { FileResourceInfo().Unpackage(b); },
                    FromHex("07 00 00 00 02")},
        HostileCase{"NameLongerThanTheRecord", [](ByteBlock& b) { RemoteFileInfo().Unpackage(b); },
                    FromHex("00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                            "00 00 00 00 00 00 00 00"
                            "  00 00 00 00  FE FF FF 7F 41 41")},
        HostileCase{"SectionBytesCountBeyondTheRecord", [](ByteBlock& b) { WaitFileSection().Unpackage(b); },
                    FromHex("FF FF  FF FF  05 00 00 00 01  00  64 AA")},
        HostileCase{"SectionBytesCountBeyondTheRecordInPlace",
                    [](ByteBlock& b) {
                        // UnpackageInPlace takes ownership of its body, while the case has only a
                        // reference, so the bytes go into a block of their own.
                        auto body = std::make_unique<ByteBlock>();
                        body->Write(b.Memory());
                        WaitFileSection().UnpackageInPlace(std::move(body));
                    },
                    FromHex("FF FF  FF FF  05 00 00 00 01  00  64 AA")},
        HostileCase{"SmallFileDataCountBeyondTheRecord",
                    [](ByteBlock& b) { WaitSmallFilePackage().Unpackage(b); },
                    FromHex("FF FF  00 00 00 00 00  FF FF  FF FF FF 7F  00  00 "
                            " FF FF FF 7F 01 02 03")},
        HostileCase{"MetadataCountBeyondTheRecord", [](ByteBlock& b) { WaitFinishedPackage().Unpackage(b); },
                    FromHex("FF FF  FF FF  02 00 00 00 00  07 00 00 00  01 FF "
                            "FF FF 7F 01 41 01 42")},
        HostileCase{"NestedFileInfoCutShort", [](ByteBlock& b) { FileTransferRouterPackage().Unpackage(b); },
                    FromHex("FF FF  00 00 00 00 00  FF FF  00 00 00 00  FF FF FF 7F  "
                            "00 00 00 00  00 00 00 00  01 "
                            "48 DC 0B")}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

} // namespace
} // namespace pelmo::dmtp
