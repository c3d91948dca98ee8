/*
 * Checks two functions that judge paths named by the other side of a link. One cuts a received
 * name down to a plain file name for storing; the other resolves a requested path against the
 * scans folder and accepts it only strictly inside. Both answer with an optional, where nullopt
 * means refused. The name cases are pure text, while the path cases need real directories and
 * links, which the fixture creates in a temporary directory.
 */
#include "PrinterLinks/ScanFileName.h"
#include "PrinterLinks/ScanPullGuard.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using Pelmo::PrinterLinks::ScanFileName;
using Pelmo::PrinterLinks::ScanPullGuard;

namespace {

// A stored value of nullopt means that the name must be refused, not that it becomes empty.
struct NameCase {
    std::string name;
    std::optional<std::string> stored;
};

TEST(ScanFileName, KeepsTheLastComponentAndRefusesWhatIsNoPlainFileName) {
    // The length limit is counted after the directories are cut off: 246 bytes pass, also behind
    // "dir/", and 247 do not. With the nine bytes of ".dmtpfile" added, 246 gives 255, the usual
    // limit of a file name on Linux. That suffix is refused at the end of a name in any of the
    // tested cases, but may stand in the middle. The name with a NUL is built with its length, 7,
    // since the text would otherwise end at the NUL.
    const std::vector<NameCase> cases{
        {"a.pdf", "a.pdf"},
        {"x/y/a.pdf", "a.pdf"},
        {"scans\\b.pdf", "b.pdf"},
        {"/abs/c.pdf", "c.pdf"},
        {"扫描件 1.pdf", "扫描件 1.pdf"},
        {"a\x01"
         "b\tc\x7f.pdf",
         "a_b_c_.pdf"},
        // The C1 controls too; the Latin-1 letters beside them stay.
        {"a\u0080b\u0085c\u009F\u00A0\u00E9.pdf", "a_b_c_\u00A0\u00E9.pdf"},
        // Bidirectional controls would disguise the extension: each becomes one "_".
        {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
        {"\u061Ca\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg.pdf", "_a_b_c_d_e_f_g.pdf"},
        {"\u2066a\u2067b\u2068c\u2069.pdf", "_a_b_c_.pdf"},
        {"x/\u202E/evil\u202E", "evil_"},
        // Neighbours of the controls stay: Arabic letters, the zero-width joiner, U+2070.
        {"\u061B\u061D\u200D\u2065\u2070\u202F.pdf", "\u061B\u061D\u200D\u2065\u2070\u202F.pdf"},
        {"", std::nullopt},
        {"a/", std::nullopt},
        {"a\\", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"x/..", std::nullopt},
        {"x\\.", std::nullopt},
        {std::string("a\0b.pdf", 7), std::nullopt},
        {"a.pdf.dmtpfile", std::nullopt},
        {"A.PDF.DmtpFile", std::nullopt},
        {"a.dmtpfile.pdf", "a.dmtpfile.pdf"},
        {std::string(246, 'n'), std::string(246, 'n')},
        {std::string(247, 'n'), std::nullopt},
        {"dir/" + std::string(246, 'n'), std::string(246, 'n')},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ScanFileName::fromPeerName(c.name), c.stored) << "name: " << c.name;
}

class PullGuard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = std::filesystem::path(temp.path().toStdString());
        folder = root / "Documents" / "Pelmo";
        std::filesystem::create_directories(folder / "sub");
        // This sibling's path begins with the whole text of the folder's path, so a comparison by
        // text prefix would wrongly count it as inside.
        std::filesystem::create_directories(root / "Documents" / "PelmoX");
        std::ofstream(folder / "a.pdf") << "scan";
        std::ofstream(root / "secret") << "secret";
    }

    QTemporaryDir temp;
    std::filesystem::path root;
    std::filesystem::path folder;
};

TEST_F(PullGuard, PermitsOnlyPathsStrictlyInsideTheFolder) {
    const std::string inside = (folder / "a.pdf").string();
    struct Case {
        std::string resource;
        std::optional<std::filesystem::path> resolved;
    };
    // Relative paths start at the folder, and a missing file still resolves, since the place is
    // judged and not the existence. In "sub/../../x" the first ".." returns to the folder and the
    // second leaves it, so it is refused; "sub/.." ends at the folder itself, which is refused
    // too.
    const std::vector<Case> cases{
        {inside, folder / "a.pdf"},
        {"a.pdf", folder / "a.pdf"},
        {"sub/../a.pdf", folder / "a.pdf"},
        {"./sub/new.pdf", folder / "sub" / "new.pdf"},
        {"missing.pdf", folder / "missing.pdf"},
        {"/etc/passwd", std::nullopt},
        {"../x", std::nullopt},
        {"sub/../../x", std::nullopt},
        {(root / "Documents" / "PelmoX" / "a").string(), std::nullopt},
        {(root / "Documents" / "Pelmo").string(), std::nullopt},
        {".", std::nullopt},
        {"sub/..", std::nullopt},
        {"", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanPullGuard::resolve(folder, c.resource), c.resolved) << "resource: " << c.resource;
}

TEST_F(PullGuard, ALinkInsideTheFolderThatLeadsOutIsRefused) {
    // By their text both paths below lie inside the folder. They are refused because links are
    // followed, whether the link is the last component or a directory on the way.
    std::filesystem::create_symlink(root / "secret", folder / "link");
    std::filesystem::create_directory_symlink(root, folder / "up");
    EXPECT_EQ(ScanPullGuard::resolve(folder, "link"), std::nullopt);
    EXPECT_EQ(ScanPullGuard::resolve(folder, "up/secret"), std::nullopt);
    // The folder itself reached through a link still counts as the folder.
    std::filesystem::create_directory_symlink(folder, root / "alias");
    // The result names the real folder and not the alias, so a caller must not expect the path to
    // begin with the folder it passed in.
    EXPECT_EQ(ScanPullGuard::resolve(root / "alias", "a.pdf"), folder / "a.pdf");
}

} // namespace
