/*
 * Checks how a file length is cut into sections and how a resource is built around them. Two tests
 * call BuildSections with plain numbers and need no disk; the last one builds a resource from a
 * real file and then stamps a handle into it. Lists are compared by offset and length, while
 * index, handle and status are checked section by section.
 */
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/files/resources/FileResourceInfoFactory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace pelmo::dmtp {
namespace {

struct Cut {
    std::int64_t offset;
    std::int32_t length;
    friend bool operator==(const Cut&, const Cut&) = default;
};

std::vector<Cut> CutsOf(const std::vector<FileSection>& sections) {
    std::vector<Cut> cuts;
    for (const auto& section : sections) {
        cuts.push_back({section.Offset, section.Length});
    }
    return cuts;
}

// The count is length / size + 1 and the last section takes the remainder: 10 / 4 gives 3
// sections, the last with 2 bytes. An exact multiple such as 8 / 4 thus ends in an empty section
// at offset 8.
TEST(FileResourceInfoFactoryTest, ALengthIsCutIntoItsQuotientPlusOneSections) {
    struct Case {
        std::int64_t length;
        std::int32_t size;
        std::vector<Cut> cuts;
    };
    const std::vector<Case> cases{
        {10, 4, {{0, 4}, {4, 4}, {8, 2}}},
        {8, 4, {{0, 4}, {4, 4}, {8, 0}}},
        {0, 4, {{0, 0}}},
        {3, 4, {{0, 3}}},
        {1, 1, {{0, 1}, {1, 0}}},
        // Offsets beyond 32 bits.
        {5'000'000'001,
         1'000'000'000,
         {{0, 1'000'000'000},
          {1'000'000'000, 1'000'000'000},
          {2'000'000'000, 1'000'000'000},
          {3'000'000'000, 1'000'000'000},
          {4'000'000'000, 1'000'000'000},
          {5'000'000'000, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << "/" << c.size);
        const auto sections = FileResourceInfoFactory::BuildSections(c.length, c.size, 7);
        EXPECT_EQ(CutsOf(sections), c.cuts);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].Index, static_cast<std::int32_t>(i));
            EXPECT_EQ(sections[i].ResourceHandle, 7);
            EXPECT_EQ(sections[i].Status, FileSection::kStatusDefault);
        }
    }
}

TEST(FileResourceInfoFactoryTest, PeerSizedListsAreBoundedBeforeAnythingIsAllocated) {
    struct Case {
        std::int64_t length;
        std::int32_t size;
    };
    // {0, 0} shows that a zero size is refused even with nothing to cut. MaxSectionCount bytes in
    // sections of 1 would need one section more than that number, so they are refused too.
    for (const auto& c :
         {Case{10, 0}, Case{10, -4}, Case{0, 0}, Case{-1, 4},
          Case{FileResourceInfoFactory::MaxSectionCount, 1}, Case{std::int64_t{1} << 62, 1}}) {
        SCOPED_TRACE(testing::Message() << c.length << "/" << c.size);
        EXPECT_THROW(FileResourceInfoFactory::BuildSections(c.length, c.size, 1), ArgumentOutOfRange);
    }
    // Ties the limit to memory, 64 MiB for the list, so a larger FileSection can break this
    // without the limit being touched.
    EXPECT_LE(FileResourceInfoFactory::MaxSectionCount * static_cast<std::int64_t>(sizeof(FileSection)),
              std::int64_t{64} << 20);
    // One section fewer than the refused list is allowed: the bound is the list's size.
    EXPECT_NO_THROW(
        FileResourceInfoFactory::BuildSections(FileResourceInfoFactory::MaxSectionCount - 1, 1, 1));
}

class FileResourceInfoFactoryFileTest : public test::FilePoolTestFolder {};

TEST_F(FileResourceInfoFactoryFileTest, AResourceGetsItsHandleOnlyWhenRegistered) {
    const auto path = PathOf("scan.pdf");
    { std::ofstream(path, std::ios::binary) << "0123456789"; }
    // The braces above have closed the stream, so all ten bytes are on disk when the length is
    // taken.
    const auto info = FileResourceInfoFactory::CreateForLocalFile(path, 4);
    ASSERT_TRUE(info->FileInfo);
    EXPECT_EQ(info->FileInfo->FullName, path);
    EXPECT_EQ(info->FileInfo->Name, "scan.pdf");
    EXPECT_EQ(info->FileInfo->Length, 10);
    EXPECT_EQ(info->FileSectionSize, 4);
    EXPECT_EQ(info->ResourceHandle, 0);
    ASSERT_EQ(info->FileSections.size(), 3U);

    // The handle must reach the sections too, since a locator refuses a section whose handle
    // differs from its own.
    FileResourceInfoFactory::SetHandle(*info, -5);
    EXPECT_EQ(info->ResourceHandle, -5);
    for (const auto& section : info->FileSections) {
        EXPECT_EQ(section.ResourceHandle, -5);
    }

    EXPECT_THROW(FileResourceInfoFactory::Create(nullptr, 4), ArgumentNull);
    auto remote = std::make_shared<RemoteFileInfo>();
    remote->Length = 5;
    EXPECT_THROW(FileResourceInfoFactory::Create(remote, 0), ArgumentOutOfRange);
}

} // namespace
} // namespace pelmo::dmtp
