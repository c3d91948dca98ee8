/*
 * Drives FileResourceLocator through pushes and a pull on real files in a test folder. A write
 * locator collects sections in a temporary file beside the target and keeps a status for each;
 * TryFinished moves that file over the target once no section is missing. The tests follow this
 * path through refused sections, parts written ahead, abandoned and repeated finishes, and two
 * locators on one temporary file. FilePool counts the holders of the temporary file, so its
 * reference count is checked along with the file contents. A read locator has the same interface
 * but nothing to finish.
 */
#include "dmtp/files/resources/FileResourceTestFiles.h"
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/files/resources/FileResourceLocator.h"
#include "dmtp/files/resources/FileResourceTexts.h"
#include "dmtp/files/storage/FilePool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadText;
using test::WriteText;

class FileResourceLocatorTest : public test::FilePoolTestFolder {
protected:
    // PushInfo stamps handle 7 into the resource, so sections copied from the locator match it
    // until a test changes them.
    std::shared_ptr<FileResourceLocator> Push(const std::string& target, std::int64_t length,
                                              std::int32_t size) {
        return FileResourceLocator::OpenForWrite(test::PushInfo(length, size), target, owner_.Owner());
    }

    // Writes every section of `content` into the locator.
    static void WriteAll(FileResourceLocator& locator, std::string_view content) {
        // Each section is a copy, so the status set by the write lands in the copy; the locator
        // has to update its own list itself.
        for (auto section : locator.ResourceInfo()->FileSections) {
            const auto data = Bytes(content.substr(static_cast<std::size_t>(section.Offset),
                                                   static_cast<std::size_t>(section.Length)));
            // A failed ASSERT returns from this helper alone, and the calling test goes on.
            ASSERT_EQ(locator.WriteFileSection(section, data), Result::Success()) << section.Index;
        }
    }

    // Starts online, and no test here switches it off.
    test::TestOwner owner_;
};

// Each refusal must leave the locator's own section at its default status and the file untouched.
// The caller's copy differs by reason: a bad index or length marks it failed, while a mismatch or
// a read locator leaves its status alone.
TEST_F(FileResourceLocatorTest, ASectionIsWrittenOnlyWhenItMatchesTheLocalOne) {
    struct Case {
        const char* name;
        // Empty when the section is sent as it is.
        std::function<void(FileSection&)> change;
        std::size_t dataLength;
        bool readLocator;
        Result expected;
        // Status expected in the caller's copy after the call, not in the locator's list.
        std::uint8_t receivedStatus;
    };
    const auto error = [](std::string_view text) { return Result{ResultCode::Error, std::string(text)}; };
    const std::vector<Case> cases{
        {"written", {}, 4, false, Result::Success(), FileSection::kStatusFinished},
        {"index equals the count", [](FileSection& s) { s.Index = 3; }, 4, false,
         error(FileResourceTexts::SectionIndexOutOfRange), FileSection::kStatusFailed},
        {"negative index", [](FileSection& s) { s.Index = -1; }, 4, false,
         error(FileResourceTexts::SectionIndexOutOfRange), FileSection::kStatusFailed},
        {"one byte short",
         {},
         3,
         false,
         error(FileResourceTexts::SectionLengthMismatch),
         FileSection::kStatusFailed},
        {"one byte more",
         {},
         5,
         false,
         error(FileResourceTexts::SectionLengthMismatch),
         FileSection::kStatusFailed},
        {"offset differs", [](FileSection& s) { s.Offset = 5; }, 4, false,
         error(FileResourceTexts::SectionMismatch), FileSection::kStatusDefault},
        {"handle differs", [](FileSection& s) { s.ResourceHandle = 8; }, 4, false,
         error(FileResourceTexts::SectionMismatch), FileSection::kStatusDefault},
        {"read locator", {}, 4, true, error(FileResourceTexts::ReadOnlyLocator), FileSection::kStatusDefault},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case, because a push continues in a leftover temporary file and
        // would see the bytes of the case before.
        const auto target = PathOf("case" + std::to_string(round++));
        std::shared_ptr<FileResourceLocator> locator;
        if (c.readLocator) {
            WriteText(target, "0123456789");
            auto info = FileResourceInfoFactory::CreateForLocalFile(target, 4);
            // CreateForLocalFile leaves the handle at 0; with 7 the read case carries the same
            // handle as the pushes.
            FileResourceInfoFactory::SetHandle(*info, 7);
            locator = FileResourceLocator::OpenForRead(info, owner_.Owner());
        } else {
            locator = Push(target, 10, 4);
        }
        // A copy of the middle section, offset 4 and length 4, so the change below does not reach
        // the locator's list.
        auto section = locator->ResourceInfo()->FileSections[1];
        if (c.change) {
            c.change(section);
        }
        EXPECT_EQ(locator->WriteFileSection(section, std::vector<std::uint8_t>(c.dataLength, 'x')),
                  c.expected);
        EXPECT_EQ(section.Status, c.receivedStatus);
        const bool written = c.expected.IsSuccess();
        EXPECT_EQ(locator->ResourceInfo()->FileSections[1].Status,
                  written ? FileSection::kStatusFinished : FileSection::kStatusDefault);
        if (!c.readLocator) {
            // Section 1 starts at offset 4, so writing it alone leaves four zero bytes in front.
            // After a refusal the temporary file must still be empty.
            EXPECT_EQ(ReadText(locator->TemporaryPath()), written ? std::string(4, '\0') + "xxxx" : "");
            EXPECT_EQ(locator->GetUnfinishedFileSection().size(), written ? 2U : 3U);
        }
        locator->Dispose();
    }
}

// WriteFileSectionPart puts bytes into a section without finishing it. WriteFileSection, given how
// many bytes are already there, writes the rest and marks the section finished.
TEST_F(FileResourceLocatorTest, ASectionWrittenAheadInPartsCountsOnceItsRestIsWritten) {
    const auto error = [](std::string_view text) { return Result{ResultCode::Error, std::string(text)}; };
    const auto locator = Push(PathOf("scan.pdf"), 10, 4);
    const auto section = locator->ResourceInfo()->FileSections[1];
    struct Refusal {
        const char* name;
        std::function<void(FileSection&)> change;
        // Start within the section, not within the file.
        std::int32_t from;
        std::size_t count;
        Result expected;
    };
    // Start and count are measured against the section's 4 bytes: 2 bytes from 3 would end at 5.
    // Offset 0 is a valid place in the file but belongs to section 0, so it has to be refused by
    // comparing with the local section.
    const std::vector<Refusal> refusals{
        {"negative start", {}, -1, 1, error(FileResourceTexts::SectionLengthMismatch)},
        {"past the section's end", {}, 3, 2, error(FileResourceTexts::SectionLengthMismatch)},
        {"index past the count", [](FileSection& s) { s.Index = 3; }, 0, 1,
         error(FileResourceTexts::SectionIndexOutOfRange)},
        {"another section's offset", [](FileSection& s) { s.Offset = 0; }, 0, 1,
         error(FileResourceTexts::SectionMismatch)},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        auto changed = section;
        if (c.change) {
            c.change(changed);
        }
        EXPECT_EQ(locator->WriteFileSectionPart(changed, c.from, std::vector<std::uint8_t>(c.count, 'x')),
                  c.expected);
    }
    EXPECT_EQ(ReadText(locator->TemporaryPath()), "");

    ASSERT_EQ(locator->WriteFileSectionPart(section, 0, Bytes("ab")), Result::Success());
    EXPECT_EQ(ReadText(locator->TemporaryPath()), std::string(4, '\0') + "ab");
    // All three are still missing: a part does not count, even though its bytes are in the file.
    EXPECT_EQ(locator->GetUnfinishedFileSection().size(), 3U);

    // The rest is written after the part; the part's bytes are not written again.
    auto received = section;
    // 5 bytes already written is more than the section holds. This throws instead of returning a
    // result, and the section can still be written afterwards.
    EXPECT_THROW(locator->WriteFileSection(received, Bytes("XYcd"), 5), ArgumentOutOfRange);
    // The data is the whole section, of which the first 2 bytes are skipped. X and Y differ from
    // the a and b on disk, so reading back abcd shows that they were not written.
    ASSERT_EQ(locator->WriteFileSection(received, Bytes("XYcd"), 2), Result::Success());
    EXPECT_EQ(ReadText(locator->TemporaryPath()), std::string(4, '\0') + "abcd");
    EXPECT_EQ(received.Status, FileSection::kStatusFinished);
    EXPECT_EQ(locator->GetUnfinishedFileSection().size(), 2U);
    locator->Dispose();
}

TEST_F(FileResourceLocatorTest, AFinishedPushReplacesAnEarlierTargetOnlyAtTheEnd) {
    const auto target = PathOf("scan.pdf");
    WriteText(target, "earlier scan");
    const auto locator = Push(target, 10, 4);
    EXPECT_EQ(ReadText(target), "earlier scan");
    EXPECT_EQ(locator->LocatorPath(), target);
    EXPECT_EQ(locator->TemporaryPath(), target + ".dmtpfile");

    auto sections = locator->ResourceInfo()->FileSections;
    // Sections may arrive in any order, since each goes to its own offset.
    std::reverse(sections.begin(), sections.end());
    const std::string content = "0123456789";
    for (auto& section : sections) {
        const auto data = Bytes(std::string_view(content).substr(static_cast<std::size_t>(section.Offset),
                                                                 static_cast<std::size_t>(section.Length)));
        ASSERT_EQ(locator->WriteFileSection(section, data), Result::Success());
        EXPECT_EQ(section.Status, FileSection::kStatusFinished);
    }
    EXPECT_TRUE(locator->GetUnfinishedFileSection().empty());
    // With all sections written the target is still the old file; the replacement happens in
    // TryFinished.
    EXPECT_EQ(ReadText(target), "earlier scan");

    EXPECT_EQ(locator->TryFinished(), Result::Success());
    EXPECT_TRUE(locator->IsFinished());
    EXPECT_EQ(ReadText(target), content);
    EXPECT_FALSE(fs::exists(locator->TemporaryPath()));
    // Finishing also gives up the pool's storage, without waiting for Dispose.
    EXPECT_EQ(FilePool::GetReferenceCount(locator->TemporaryPath()), 0);
    // A repeated finish (the peer's retry) finds the file delivered.
    EXPECT_EQ(locator->TryFinished(), Result::Success());
}

TEST_F(FileResourceLocatorTest, AnAbandonedPushLeavesTheEarlierTargetAndItsTemporaryFile) {
    const auto target = PathOf("scan.pdf");
    WriteText(target, "earlier scan");
    const auto locator = Push(target, 10, 4);
    auto first = locator->ResourceInfo()->FileSections[0];
    ASSERT_EQ(locator->WriteFileSection(first, Bytes("0123")), Result::Success());
    // Section 0 is written but two are missing, so the finish is refused and the target stays as
    // it was.
    EXPECT_EQ(locator->TryFinished(),
              (Result{ResultCode::Failure, std::string(FileResourceTexts::UnfinishedSections)}));
    locator->Dispose();
    // A second Dispose must do no harm, such as giving up a reference that is no longer held.
    locator->Dispose();
    EXPECT_TRUE(locator->IsDisposed());
    // Waits for the count, so the test does not depend on the release being over when Dispose
    // returns.
    EXPECT_TRUE(WaitUntil([&] { return FilePool::GetReferenceCount(locator->TemporaryPath()) == 0; }));
    EXPECT_EQ(ReadText(target), "earlier scan");
    EXPECT_EQ(ReadText(locator->TemporaryPath()), "0123");

    EXPECT_THROW(locator->WriteFileSection(first, Bytes("0123")), ObjectDisposed);
    EXPECT_THROW(locator->StorageLength(), ObjectDisposed);
    // Unlike the calls above, TryFinished reports the disposed state through its result and does
    // not throw.
    EXPECT_EQ(locator->TryFinished().Code, ResultCode::Exception);

    // A later push to the same target continues in the leftover temporary file.
    const auto resumed = Push(target, 10, 4);
    // These are the 4 bytes of section 0 that the abandoned push left behind.
    EXPECT_EQ(resumed->StorageLength(), 4);
}

TEST_F(FileResourceLocatorTest, AnEmptyPushHasOneEmptySectionAndDeliversAnEmptyFile) {
    const auto target = PathOf("empty.pdf");
    const auto locator = Push(target, 0, 4);
    ASSERT_EQ(locator->ResourceInfo()->FileSections.size(), 1U);
    auto section = locator->ResourceInfo()->FileSections[0];
    EXPECT_EQ(section.Length, 0);
    // An empty section still has to be written: the call with no data marks it finished, so that
    // TryFinished finds nothing missing.
    EXPECT_EQ(locator->WriteFileSection(section, {}), Result::Success());
    EXPECT_EQ(locator->TryFinished(), Result::Success());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0U);
    EXPECT_FALSE(fs::exists(locator->TemporaryPath()));
}

TEST_F(FileResourceLocatorTest, UnfinishedOrMisfitPushesAreNotDelivered) {
    const auto failure = [](std::string_view text) { return Result{ResultCode::Failure, std::string(text)}; };

    // A section whose write failed (status 3) is still missing.
    const auto failed = Push(PathOf("failed.pdf"), 10, 4);
    for (auto section : failed->ResourceInfo()->FileSections) {
        // Section 2 covers bytes 8 and 9 but gets one byte, so its length does not match and the
        // write is refused.
        const auto result = failed->WriteFileSection(section, Bytes(section.Index < 2 ? "0123" : "8"));
        EXPECT_EQ(result.IsSuccess(), section.Index < 2);
        EXPECT_EQ(section.Status,
                  section.Index < 2 ? FileSection::kStatusFinished : FileSection::kStatusFailed);
    }
    ASSERT_EQ(failed->GetUnfinishedFileSection().size(), 1U);
    EXPECT_EQ(failed->GetUnfinishedFileSection()[0].Index, 2);
    EXPECT_EQ(failed->TryFinished(), failure(FileResourceTexts::UnfinishedSections));
    EXPECT_FALSE(fs::exists(PathOf("failed.pdf")));

    // A leftover temporary file longer than the new file.
    const auto longer = PathOf("longer.pdf");
    // Writing 10 bytes over the front does not shorten a 20-byte file. All sections end up
    // finished, yet the length differs from the announced 10, and the finish has to notice that.
    WriteText(longer + ".dmtpfile", std::string(20, 'z'));
    const auto locator = Push(longer, 10, 4);
    WriteAll(*locator, "0123456789");
    EXPECT_EQ(locator->TryFinished(), failure(FileResourceTexts::FileLengthMismatch));
    EXPECT_FALSE(fs::exists(longer));
}

TEST_F(FileResourceLocatorTest, ATargetThatCannotBeReplacedFailsAndKeepsTheFinishedFile) {
    const auto target = PathOf("scan.pdf");
    // A folder that is not empty: the delete leaves it, and the move never replaces it.
    fs::create_directories(fs::path(target) / "inside");
    const auto locator = Push(target, 10, 4);
    WriteAll(*locator, "0123456789");
    // The failed move comes back as a result with a message, not as an exception.
    const auto refused = locator->TryFinished();
    EXPECT_EQ(refused.Code, ResultCode::Exception);
    EXPECT_FALSE(refused.Message.empty());
    EXPECT_TRUE(fs::is_directory(target));
    // The complete content stays in the temporary file, so a later finish can deliver it without a
    // new transfer.
    EXPECT_EQ(ReadText(locator->TemporaryPath()), "0123456789");
    EXPECT_FALSE(locator->IsFinished());

    // Once the way is clear, a repeated finish delivers the file closed by the first one.
    fs::remove_all(target);
    EXPECT_EQ(locator->TryFinished(), Result::Success());
    EXPECT_EQ(ReadText(target), "0123456789");
}

// Two locators on one target share the storage of one temporary file. When the first finishes,
// that storage has to close for both, or a late write by the second could change the delivered
// file.
TEST_F(FileResourceLocatorTest, NoOtherHolderCanWriteIntoADeliveredFile) {
    const auto target = PathOf("scan.pdf");
    const auto first = Push(target, 4, 4);
    const auto second = Push(target, 4, 4);
    ASSERT_EQ(FilePool::GetReferenceCount(first->TemporaryPath()), 2);
    WriteAll(*first, "abcd");
    ASSERT_EQ(first->TryFinished(), Result::Success());
    // The count falls from 2 to 0, although the second locator has not let go yet.
    EXPECT_EQ(FilePool::GetReferenceCount(first->TemporaryPath()), 0);

    auto section = second->ResourceInfo()->FileSections[0];
    EXPECT_THROW(second->WriteFileSection(section, Bytes("wxyz")), ObjectDisposed);
    // This late release must neither touch the delivered file nor bring the temporary file back.
    second->Dispose();
    EXPECT_EQ(ReadText(target), "abcd");
    EXPECT_FALSE(fs::exists(first->TemporaryPath()));

    // The pool opens a new storage for the next push to that name; the old holder's release
    // leaves it alone.
    const auto third = Push(target, 4, 4);
    // A count of 1 is the third locator alone: neither earlier holder is counted in the new
    // storage.
    EXPECT_EQ(FilePool::GetReferenceCount(third->TemporaryPath()), 1);
}

TEST_F(FileResourceLocatorTest, AReadLocatorReadsAtOffsetsAndHasNothingToFinish) {
    const auto path = PathOf("pull.pdf");
    WriteText(path, "0123456789");
    auto info = FileResourceInfoFactory::CreateForLocalFile(path, 4);
    const auto locator = FileResourceLocator::OpenForRead(info, owner_.Owner());
    EXPECT_EQ(locator->Access(), FileAccess::Read);
    EXPECT_EQ(locator->LocatorPath(), path);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(locator->ReadBytes(4, buffer), 4);
    EXPECT_EQ(buffer, Bytes("4567"));
    // From offset 8 of a 10-byte file 2 bytes are left, so the read is short of the 4 asked for,
    // and that is no error.
    EXPECT_EQ(locator->ReadBytes(8, buffer), 2);
    EXPECT_EQ(locator->StorageLength(), 10);
    // Nothing was written, but a read locator does not count its sections as missing, and so
    // TryFinished succeeds at once.
    EXPECT_TRUE(locator->GetUnfinishedFileSection().empty());
    EXPECT_EQ(locator->TryFinished(), Result::Success());
    EXPECT_EQ(ReadText(path), "0123456789");
}

TEST_F(FileResourceLocatorTest, AWriteLocatorNeedsATargetPath) {
    try {
        FileResourceLocator::OpenForWrite(test::PushInfo(4, 4), "", owner_.Owner());
        // Without this the test would pass if nothing were thrown.
        ADD_FAILURE() << "no error";
    } catch (const ArgumentError& error) {
        // Compares the whole text, including the name of the argument at fault.
        EXPECT_STREQ(error.what(), "“locatorPath”不能为 null 或空。");
    }
}

TEST_F(FileResourceLocatorTest, EveryOperationCountsAsActivity) {
    // The locator reads this variable through the lambda it is given, so the test moves time by
    // assigning to it. Starting an hour in keeps it apart from a default time point.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto locator = FileResourceLocator::OpenForWrite(test::PushInfo(4, 4), PathOf("a.pdf"),
                                                           owner_.Owner(), [&] { return now; });
    EXPECT_EQ(locator->LastActiveTime(), now);
    const std::vector<std::function<void()>> operations{
        [&] { locator->GetUnfinishedFileSection(); },
        [&] {
            auto section = locator->ResourceInfo()->FileSections[0];
            // Two bytes for a section of four: the write is refused and still counts as activity.
            // The same goes for TryFinished below, with its section missing.
            locator->WriteFileSection(section, Bytes("ab"));
        },
        [&] { locator->StorageLength(); },
        [&] { locator->TryFinished(); },
    };
    for (const auto& operation : operations) {
        // Moves on before each operation, so none can pass on the time left by the one before.
        now += std::chrono::seconds(5);
        operation();
        EXPECT_EQ(locator->LastActiveTime(), now);
    }
}

} // namespace
} // namespace pelmo::dmtp
