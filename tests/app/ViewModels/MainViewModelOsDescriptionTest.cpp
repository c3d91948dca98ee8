/*
 * Checks the text that describes the operating system, in its macOS form for given versions and in
 * its Linux form for the machine running the tests.
 */
#include "ViewModels/OsDescription.h"

#include "app/LogCapture.h"

#include <gtest/gtest.h>

using Pelmo::ViewModels::OsDescription;

namespace {

TEST(OsDescription, MacOsFormNamesTheReleaseOrFallsBackToTheVersion) {
    // The name depends on more than the major number: 15.3.1 becomes Sequoia, while 15.1.0 is not
    // matched and falls back to "macOS 15.1.0". The raw version follows "Unix" in each case.
    const struct {
        const char* version;
        const char* expected;
    } cases[] = {
        {"15.3.1", "MacOSX Sequoia Unix 15.3.1"},
        {"15.1.0", "MacOSX macOS 15.1.0 Unix 15.1.0"},
        {"14.7.2", "MacOSX Sonoma Unix 14.7.2"},
        {"10.15.7", "MacOSX Catalina Unix 10.15.7"},
        {"26.0.0", "MacOSX macOS 26.0.0 Unix 26.0.0"},
        // The release table cannot read these; the sign-in goes on with the raw text.
        {"15.x.1", "MacOSX 15.x.1 Unix 15.x.1"},
        {".1.2", "MacOSX .1.2 Unix .1.2"},
    };
    LogCapture log;
    for (const auto& c : cases)
        EXPECT_EQ(OsDescription::forMacOs(QString::fromLatin1(c.version)), QString::fromUtf8(c.expected))
            << c.version;
    EXPECT_TRUE(log.contains("Naming the macOS version failed"));
}

TEST(OsDescription, ThisMachineUsesTheLinuxForm) {
    // Reads the real system, so only the fixed parts are compared, and the test expects to run on
    // Linux.
    const QString description = OsDescription::current();
    EXPECT_TRUE(description.startsWith(QStringLiteral("Linux "))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral(" Unix "))) << description.toStdString();
}

} // namespace
