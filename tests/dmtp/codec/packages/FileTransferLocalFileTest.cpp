/*
 * Builds RemoteFileInfo records from real files in a temporary folder and checks their members and
 * packed bytes. The fixture creates the folder, gives files a fixed write and access time so that
 * the time words can be compared exactly, and removes the folder afterwards. Two further tests
 * feed the attribute and time conversions with plain values, where no file system is involved.
 */
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/FileAttributeFlags.h"
#include "dmtp/codec/packages/LocalFileStat.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;

// 2024-01-02 03:04:05 UTC.
constexpr std::int64_t kFileTimeUnixSeconds = 1'704'164'645;

class LocalFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters inside the buffer it is given, so it needs a writable
        // string; folder_ is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "pelmo-filerec-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Gives back the rights that the read-only test takes away. The overload with an error
        // code matters, because the other tests have no locked.pdf and must not fail here.
        fs::permissions(folder_ / "locked.pdf", fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }

    fs::path MakeFile(const std::string& name, const std::string& content) {
        const auto path = folder_ / name;
        // The stream is a temporary, so the content is flushed and the file closed at the end of
        // this statement. A write after utimensat would replace the fixed time.
        std::ofstream(path, std::ios::binary) << content;
        const timespec times[2] = {{kFileTimeUnixSeconds, 0}, {kFileTimeUnixSeconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    fs::path folder_;
};

std::vector<std::uint8_t> Pack(const RemoteFileInfo& info) {
    ByteBlock block;
    info.Package(block);
    const auto memory = block.Memory();
    return {memory.begin(), memory.end()};
}

// Splits a word with its high byte first, the way the times are packed: 0x88DC... starts with 88,
// then DC.
std::vector<std::uint8_t> WordBytes(std::uint64_t word) {
    std::vector<std::uint8_t> bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return bytes;
}

TEST_F(LocalFileTest, DescribesALocalFileWithLocalKindTimesAndANullExtraText) {
    const auto path = MakeFile("scan.pdf", "abc");

    const RemoteFileInfo info(path.string());

    EXPECT_EQ(info.FullName, path.string());
    EXPECT_EQ(info.Name, "scan.pdf");
    EXPECT_EQ(info.Length, 3);
    EXPECT_EQ(info.Attributes, FileAttributeFlags::Normal);
    EXPECT_FALSE(info.ExtraText.has_value());
    const auto packed = Pack(info);
    // The write and access times as local-kind words: the UTC ticks with bit 63
    // set.
    const std::vector<std::uint8_t> localWord = {0x88, 0xDC, 0x0B, 0x3F, 0x7A, 0xBF, 0xC0, 0x80};
    EXPECT_EQ(std::vector<std::uint8_t>(packed.begin(), packed.begin() + 8), localWord);
    EXPECT_EQ(std::vector<std::uint8_t>(packed.begin() + 8, packed.begin() + 16), localWord);
    // The creation time: local kind, not later than now, whether or not a birth
    // time exists.
    EXPECT_EQ(std::vector<std::uint8_t>(packed.begin() + 16, packed.begin() + 24),
              WordBytes(info.CreationTime.Word()));
    EXPECT_EQ(info.CreationTime.Kind(), DateTimeKind::Local);
    const auto nowUnixNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // Both words have the local bit set, so comparing them as plain numbers compares the times.
    // The clock is read after the record was built, which makes it an upper bound.
    EXPECT_LE(info.CreationTime.Word(), RemoteFileInfo::LocalDateTimeFromUnixNs(nowUnixNs).Word());
    // ExtraText as the null text4, then the length.
    const std::vector<std::uint8_t> tail = {0xFF, 0xFF, 0xFF, 0x7F, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(packed.end() - 12, packed.end()), tail);
}

TEST_F(LocalFileTest, ReportsHiddenFilesDirectoriesAndReadOnlyFiles) {
    // Hidden stands alone here: Normal is not combined with another flag.
    EXPECT_EQ(RemoteFileInfo(MakeFile(".hidden", "").string()).Attributes, FileAttributeFlags::Hidden);
    fs::create_directory(folder_ / "sub");
    // The trailing slash is deliberate: the last component of such a path is empty for
    // std::filesystem, yet the record's Name has to be "sub".
    const RemoteFileInfo directory((folder_ / "sub/").string());
    EXPECT_EQ(directory.Attributes, FileAttributeFlags::Directory);
    EXPECT_EQ(directory.Name, "sub");

    const auto locked = MakeFile("locked.pdf", "x");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A user who may write any file (root) sees no read-only flag.
    const bool writable = ::access(locked.c_str(), W_OK) == 0;
    EXPECT_EQ(RemoteFileInfo(locked.string()).Attributes,
              writable ? FileAttributeFlags::Normal : FileAttributeFlags::ReadOnly);
}

TEST_F(LocalFileTest, AMissingFileFails) {
    // A file that cannot be found is reported as a file system error, not as a DmtpError.
    EXPECT_THROW(RemoteFileInfo((folder_ / "missing.pdf").string()), fs::filesystem_error);
}

TEST(FileAttributeFlagsTest, CombinesTheFlagsOfALocalFile) {
    struct Case {
        const char* name;
        bool isDirectory;
        bool isWritable;
        std::int32_t expected;
    };
    // The flags add up: a read-only hidden directory is 0x10 + 0x02 + 0x01 = 0x13. 0x80 appears
    // only when none of them applies, and an empty name, having no leading dot, is not hidden.
    for (const auto& c : std::vector<Case>{{"a.pdf", false, true, 0x80},
                                           {"a.pdf", false, false, 0x01},
                                           {".a", false, true, 0x02},
                                           {"dir", true, true, 0x10},
                                           {".dir", true, false, 0x13},
                                           {"", false, true, 0x80}}) {
        EXPECT_EQ(FileAttributeFlags::FromLocal(c.name, c.isDirectory, c.isWritable), c.expected) << c.name;
    }
}

TEST(LocalDateTimeTest, FileTimesBecomeUtcTicksWithTheLocalBit) {
    struct Case {
        std::int64_t unixNs;
        std::uint64_t word;
    };
    // A word is 621355968000000000, the ticks at the Unix epoch, plus the nanoseconds divided by
    // 100, with bit 63 set. The division rounds down: 199 ns past the second add one tick (C080
    // becomes C081), and -1 ns gives the tick before the epoch, where rounding toward zero would
    // give the epoch itself.
    for (const auto& c : std::vector<Case>{
             {kFileTimeUnixSeconds * 1'000'000'000, 0x88DC0B3F7ABFC080},
             {0, 0x8000000000000000 | 621'355'968'000'000'000},
             {-1, 0x8000000000000000 | (621'355'968'000'000'000 - 1)},
             {kFileTimeUnixSeconds * 1'000'000'000 + 199, 0x88DC0B3F7ABFC081},
         }) {
        EXPECT_EQ(RemoteFileInfo::LocalDateTimeFromUnixNs(c.unixNs).Word(), c.word) << c.unixNs;
    }
}

} // namespace
} // namespace pelmo::dmtp
