/*
 * Checks the desktop entry that ties the pelmo address scheme to a program: first its text for
 * various program paths, then writing it and making it the default handler. The step that sets the
 * default is passed in as a function, so the tests record its calls and leave the desktop's real
 * settings alone. XDG_DATA_HOME is pointed into the test environment for the same reason.
 */
#include "app/LogCapture.h"
#include "app/Platform/PlatformTestEnvironment.h"

#include "Platform/UrlSchemeRegistration.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

using Pelmo::Platform::UrlSchemeRegistration;

namespace {

// execValue must already be quoted and escaped. The %u stands outside the quotes, since it is a
// field code the launcher replaces with the address.
QByteArray entryFor(const QByteArray& execValue) {
    return "[Desktop Entry]\nType=Application\nName=汀岚栖禾\nExec=" + execValue +
           " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/pelmo;\n";
}

// Restores XDG_DATA_HOME, which PlatformTestEnvironment leaves alone.
class DataHome {
public:
    // The members take the old value before the body overwrites it.
    explicit DataHome(const QString& path)
        : saved_(qgetenv("XDG_DATA_HOME")), wasSet_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        PlatformTestEnvironment::set("XDG_DATA_HOME", path);
    }
    ~DataHome() {
        if (wasSet_)
            qputenv("XDG_DATA_HOME", saved_);
        else
            qunsetenv("XDG_DATA_HOME");
    }

private:
    QByteArray saved_;
    // An unset and an empty variable both read as an empty array, so this flag tells the
    // destructor which of the two to restore.
    bool wasSet_;
};

} // namespace

TEST(UrlSchemeRegistration, ExecLineStartsExactlyTheProgramWithTheAddress) {
    // Two layers of escaping add up. Quoting puts a backslash before $, a backquote, a double
    // quote or a backslash, and the entry's string format then doubles each backslash: $ ends up
    // behind two, and one backslash becomes four. A percent sign is doubled so that it is not
    // taken for a field code. Relative paths and paths with a line feed give no entry.
    const struct {
        QString executable;
        std::optional<QByteArray> exec;
    } cases[] = {
        {"/opt/pelmo/pelmo", "\"/opt/pelmo/pelmo\""},
        {"/home/a b/pelmo", "\"/home/a b/pelmo\""},
        {"/x/$HOME`id`/100%/pelmo", "\"/x/\\\\$HOME\\\\`id\\\\`/100%%/pelmo\""},
        {"/x/q\"u\\ote/pelmo", "\"/x/q\\\\\"u\\\\\\\\ote/pelmo\""},
        {"/x/%u/pelmo", "\"/x/%%u/pelmo\""},
        {"relative/pelmo", std::nullopt},
        {"/x/line\nExec=evil/pelmo", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        const auto text = UrlSchemeRegistration::entryText(c.executable);
        EXPECT_EQ(text, c.exec ? std::optional(entryFor(*c.exec)) : std::nullopt);
    }
}

TEST(UrlSchemeRegistration, WritesTheEntryAndMakesItTheDefaultHandler) {
    PlatformTestEnvironment environment;
    // Declared after the environment, so its destructor restores the variable before the
    // environment is torn down.
    DataHome dataHome(environment.home() + "/data");
    LogCapture log;
    QStringList defaults;
    const auto setDefault = [&](const QString& name) {
        defaults << name;
        return true;
    };

    ASSERT_TRUE(UrlSchemeRegistration::registerExecutable("/opt/pelmo/pelmo", setDefault));
    const QString path = environment.home() + "/data/applications/" + UrlSchemeRegistration::kEntryName;
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), entryFor("\"/opt/pelmo/pelmo\""));
    // The same QFile is opened again for the rewritten entry, which needs it closed first.
    entry.close();
    EXPECT_EQ(defaults, QStringList{UrlSchemeRegistration::kEntryName});

    // A moved program rewrites the entry.
    ASSERT_TRUE(UrlSchemeRegistration::registerExecutable("/usr/bin/pelmo", setDefault));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), entryFor("\"/usr/bin/pelmo\""));
    EXPECT_EQ(log.text(), "");

    EXPECT_FALSE(
        UrlSchemeRegistration::registerExecutable("/usr/bin/pelmo", [](const QString&) { return false; }));
    EXPECT_FALSE(UrlSchemeRegistration::registerExecutable("pelmo", setDefault));
    // Only the two successful registrations were recorded: the failing call used its own function,
    // and the relative path was refused before setDefault was reached.
    EXPECT_EQ(defaults.size(), 2);
    EXPECT_NE(log.text().find("could not be made the default"), std::string::npos);
}
