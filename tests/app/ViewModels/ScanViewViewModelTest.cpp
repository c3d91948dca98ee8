/*
 * Runs the scan page's open-folder command with a recording URL opener, once where the folder can
 * be created and once where it cannot. The opener must be reached only in the first case.
 */
#include "app/Platform/PlatformTestEnvironment.h"

#include "Platform/Paths.h"
#include "ViewModels/ScanViewViewModel.h"
#include "support/Platform/RecordingUrlOpener.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using Pelmo::ViewModels::ScanViewViewModel;

namespace {

TEST(ScanViewViewModelTest, OpenFolderCreatesTheScansFolderAndOpensIt) {
    PlatformTestEnvironment environment;
    // Set before the scans directory is asked for, so that the folder resolves below the test
    // home.
    PlatformTestEnvironment::set("XDG_DOCUMENTS_DIR", environment.home() + QStringLiteral("/文档"));
    const QString folder = Pelmo::Platform::Paths::scansDirectory();
    ASSERT_FALSE(QFileInfo::exists(folder));
    auto opener = std::make_shared<Pelmo::Platform::RecordingUrlOpener>();
    ScanViewViewModel page(ScanViewViewModel::Dependencies{.urlOpener = opener});

    page.openFolder()->execute();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // An existing folder is simply opened again.
    page.openFolder()->execute();

    // One URL for each execute() call, both for the same folder.
    const QUrl expected = QUrl::fromLocalFile(environment.home() + QStringLiteral("/文档/Pelmo"));
    EXPECT_EQ(opener->opened(), (QList<QUrl>{expected, expected}));
}

TEST(ScanViewViewModelTest, FolderThatCannotBeCreatedIsNotOpened) {
    PlatformTestEnvironment environment;
    // A plain file stands where the parent folder would have to be, so creating Pelmo beneath it
    // must fail.
    const QString blocker = PlatformTestEnvironment::write(environment.home() + QStringLiteral("/file"), "x");
    auto opener = std::make_shared<Pelmo::Platform::RecordingUrlOpener>();
    ScanViewViewModel page(ScanViewViewModel::Dependencies{
        .urlOpener = opener, .scansDirectory = [blocker] { return blocker + QStringLiteral("/Pelmo"); }});

    page.openFolder()->execute();

    EXPECT_TRUE(opener->opened().isEmpty());
}

} // namespace
