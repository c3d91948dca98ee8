/*
 * Checks deletion and moving on real files in the test's folder, looking at what is left on disk
 * as well as at what is thrown. Deletion has to cope with read-only files, missing paths, folders
 * and links, while a move must leave both files untouched when the target exists.
 */
#include "dmtp/files/storage/FilePoolTestFolder.h"

#include "dmtp/files/storage/FileUtility.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelmo::dmtp {
namespace {

namespace fs = std::filesystem;

class FileUtilityTest : public test::FilePoolTestFolder {
protected:
    std::string MakeFile(const std::string& name, const std::string& content) {
        const auto path = PathOf(name);
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(FileUtilityTest, DeleteRemovesAReadOnlyFileAndIgnoresWhatIsNoFile) {
    const auto locked = MakeFile("locked.pdf", "scan");
    fs::permissions(locked, fs::perms::owner_read);
    FileUtility::Delete(locked);
    EXPECT_FALSE(fs::exists(locked));

    // A missing file, a missing parent folder and a folder in the file's place are all ignored,
    // and the folder survives.
    EXPECT_NO_THROW(FileUtility::Delete(PathOf("missing.pdf")));
    EXPECT_NO_THROW(FileUtility::Delete(PathOf("missing/deeper.pdf")));
    fs::create_directory(PathOf("folder"));
    EXPECT_NO_THROW(FileUtility::Delete(PathOf("folder")));
    EXPECT_TRUE(fs::is_directory(PathOf("folder")));
}

TEST_F(FileUtilityTest, DeleteRemovesALinkAndNeverChangesWhatItPointsTo) {
    const auto outside = MakeFile("outside.txt", "keep");
    // The target is made read-only so that lifting the protection through the link would show in
    // its permissions.
    fs::permissions(outside, fs::perms::owner_read);
    const auto link = PathOf("scan.pdf");
    fs::create_symlink(outside, link);
    FileUtility::Delete(link);
    // symlink_status looks at the link itself, where a check that follows links would find the
    // target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read);
    EXPECT_EQ(Content(outside), "keep");
    fs::permissions(outside, fs::perms::owner_all);
}

TEST_F(FileUtilityTest, MoveWithoutOverwriteMovesOnlyWhereNothingIs) {
    const auto from = MakeFile("scan.pdf.dmtpfile", "new scan");
    const auto to = PathOf("scan.pdf");
    MakeFile("scan.pdf", "earlier scan");

    try {
        FileUtility::MoveWithoutOverwrite(from, to);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        // The refusal is reported as file_exists, which callers can tell from other failures.
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(Content(to), "earlier scan");
    EXPECT_EQ(Content(from), "new scan");

    fs::remove(to);
    FileUtility::MoveWithoutOverwrite(from, to);
    EXPECT_EQ(Content(to), "new scan");
    EXPECT_FALSE(fs::exists(from));

    // The source went away with the move above, so this one fails, and it must not leave an empty
    // target behind.
    EXPECT_THROW(FileUtility::MoveWithoutOverwrite(from, PathOf("other.pdf")), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(PathOf("other.pdf")));
}

} // namespace
} // namespace pelmo::dmtp
