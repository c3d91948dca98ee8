/*
 * Checks how the application's folders are derived from HOME, the XDG variables and the
 * user-dirs.dirs file. Nothing is cached between calls: a test changes a variable and the next
 * call gives the new path. An absolute variable wins, then the file for the documents folder, then
 * a default under the home folder. The test environment clears the variables first, so the values
 * of the machine running the tests don't matter.
 */
#include "Platform/Paths.h"

#include "app/Platform/PlatformTestEnvironment.h"

#include <gtest/gtest.h>

using Pelmo::Platform::Paths;

TEST(PlatformPaths, FoldersFollowHomeAndTheXdgVariables) {
    PlatformTestEnvironment env;
    const QString home = env.home();

    EXPECT_EQ(Paths::home(), home);
    EXPECT_EQ(Paths::logDirectory(), home + "/.local/state/TirsaPelmo");
    EXPECT_EQ(Paths::settingsDirectory(), home + "/.config/TirsaPelmo");
    // The key lives in a Pelmo folder of its own, beside the TirsaPelmo settings folder and not
    // inside it.
    EXPECT_EQ(Paths::keyFilePath(), home + "/.config/Pelmo/.key");
    EXPECT_EQ(Paths::scansDirectory(), home + "/Documents/Pelmo");
    // With no runtime variable the folder moves below the state folder, under a name starting with
    // run- whose remainder isn't pinned here.
    EXPECT_TRUE(Paths::runtimeDirectory().startsWith(home + "/.local/state/TirsaPelmo/run-"));

    // The trailing slash must not show up doubled in the result.
    env.set("XDG_STATE_HOME", home + "/state/");
    env.set("XDG_CONFIG_HOME", home + "/cfg");
    env.set("XDG_RUNTIME_DIR", home + "/run");
    EXPECT_EQ(Paths::logDirectory(), home + "/state/TirsaPelmo");
    EXPECT_EQ(Paths::settingsDirectory(), home + "/cfg/TirsaPelmo");
    EXPECT_EQ(Paths::keyFilePath(), home + "/cfg/Pelmo/.key");
    EXPECT_EQ(Paths::runtimeDirectory(), home + "/run/TirsaPelmo");
}

// A relative value would depend on the current directory, so it is treated as if it were unset and
// the defaults apply.
TEST(PlatformPaths, RelativeXdgValuesAreIgnored) {
    PlatformTestEnvironment env;
    env.set("XDG_STATE_HOME", "state");
    env.set("XDG_CONFIG_HOME", "./cfg");
    env.set("XDG_RUNTIME_DIR", "run");
    env.set("XDG_DOCUMENTS_DIR", "Docs");
    EXPECT_EQ(Paths::logDirectory(), env.home() + "/.local/state/TirsaPelmo");
    EXPECT_EQ(Paths::settingsDirectory(), env.home() + "/.config/TirsaPelmo");
    EXPECT_TRUE(Paths::runtimeDirectory().startsWith(env.home() + "/.local/state/"));
    EXPECT_EQ(Paths::scansDirectory(), env.home() + "/Documents/Pelmo");
}

TEST(PlatformPaths, DocumentsFolderComesFromUserDirs) {
    struct Case {
        const char* file;
        QString expectedUnderHome; // empty: an absolute expectation in `absolute`
        QString absolute;
    };
    // Spaces and a carriage return around an entry are tolerated, and the last of two entries
    // wins. A value that is just the home folder, a relative one and a longer variable name such
    // as $HOMEX all fall back to Documents.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", "/文档/Pelmo", {}},
        {"# comment\n  XDG_DOCUMENTS_DIR = \"/srv/docs\"  \r\n", {}, "/srv/docs/Pelmo"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"\n", "/Second/Pelmo", {}},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/Documents/Pelmo", {}},      // switched off
        {"XDG_DOCUMENTS_DIR=\"Documents\"\n", "/Documents/Pelmo", {}},   // relative: ignored
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/Docs\"\n", "/Documents/Pelmo", {}}, // not the variable
        {"", "/Documents/Pelmo", {}},
    };
    for (const Case& c : cases) {
        // A new home for each case, so no file from the previous one is left to be read.
        PlatformTestEnvironment env;
        env.write(env.home() + "/.config/user-dirs.dirs", c.file);
        const QString expected = c.absolute.isEmpty() ? env.home() + c.expectedUnderHome : c.absolute;
        EXPECT_EQ(Paths::scansDirectory(), expected) << c.file;
    }

    PlatformTestEnvironment env;
    env.set("XDG_CONFIG_HOME", env.home() + "/elsewhere");
    // The file is looked up in the folder XDG_CONFIG_HOME names, not always in .config.
    env.write(env.home() + "/elsewhere/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(Paths::scansDirectory(), env.home() + "/Papers/Pelmo");
    // The file written above is still there, so this shows that the variable takes precedence over
    // it.
    env.set("XDG_DOCUMENTS_DIR", env.home() + "/Override");
    EXPECT_EQ(Paths::scansDirectory(), env.home() + "/Override/Pelmo");
}
