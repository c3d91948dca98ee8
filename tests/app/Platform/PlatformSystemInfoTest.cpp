/*
 * Checks the texts that describe the system: the name parsed from an os-release file, the full
 * description built around it, and the host name. The description has the form "Linux", name,
 * "Unix", kernel release. Files are passed in as a list of paths, so the tests supply their own,
 * while the kernel release and host name come from the running machine.
 */
#include "Platform/SystemInfo.h"

#include "app/Platform/PlatformTestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

using Pelmo::Platform::SystemInfo;

namespace {
// Asks the kernel directly, to have a value independent of SystemInfo. A failing call gives an
// empty text.
QString kernelRelease() {
    utsname names{};
    return ::uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
}
} // namespace

TEST(PlatformSystemInfo, PrettyNameFromOsRelease) {
    // Double quotes resolve backslash escapes, single quotes keep them as written. A value with no
    // closing quote is kept whole, opening quote included, and a missing name gives an empty text.
    const std::pair<QByteArray, QString> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Alpine\n", "Alpine"},
        {"PRETTY_NAME='Single quoted \\n kept'\n", "Single quoted \\n kept"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\r\n", "Say \"hi\" $HOME"},
        {"  PRETTY_NAME=\"Indented\"  \n", "Indented"},
        {"NAME=Other\n", ""},
        {"PRETTY_NAME=\"\"\n", ""},
        {"PRETTY_NAME=\"unterminated", "\"unterminated"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SystemInfo::prettyNameFromOsRelease(text), expected) << text.constData();
}

TEST(PlatformSystemInfo, OsDescriptionReadsTheFirstOsReleaseThatExists) {
    PlatformTestEnvironment env;
    const QString etc =
        env.write(env.home() + "/etc-os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    const QString lib = env.write(env.home() + "/lib-os-release", "PRETTY_NAME=Fallback\n");
    const QString noName = env.write(env.home() + "/no-name", "ID=debian\n");
    const QString missing = env.home() + "/missing";
    const QString kernel = kernelRelease();

    EXPECT_EQ(SystemInfo::linuxOsDescription({etc, lib}),
              "Linux Debian GNU/Linux 12 (bookworm) Unix " + kernel);
    EXPECT_EQ(SystemInfo::linuxOsDescription({missing, lib}), "Linux Fallback Unix " + kernel);
    // The first file that exists ends the search even when it has no name: Fallback is not taken
    // from the second, and the name becomes plain "Linux", as with no file at all.
    EXPECT_EQ(SystemInfo::linuxOsDescription({noName, lib}), "Linux Linux Unix " + kernel);
    EXPECT_EQ(SystemInfo::linuxOsDescription({missing}), "Linux Linux Unix " + kernel);
    // Guards the comparisons above, which would also hold if both sides had an empty release.
    EXPECT_FALSE(kernel.isEmpty());
}

TEST(PlatformSystemInfo, MachineNameIsTheShortHostName) {
    const QString name = SystemInfo::machineName();
    EXPECT_FALSE(name.isEmpty());
    // A host called pc.example.org must come back as pc, without its domain.
    EXPECT_FALSE(name.contains(QLatin1Char('.')));
}
