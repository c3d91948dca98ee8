/*
 * Checks two ways of registering a login item: a desktop entry file in the autostart folder, and a
 * script handed to an external program. Both take a LoginItemRequest and return a task whose
 * LoginItemRun tells whether it started, its exit code and its error text. The file variant runs
 * in a temporary home, the script variant against a small shell script that records what it was
 * given. The text escaping that the desktop entry relies on is tested on its own first.
 */
#include "app/Platform/PlatformTestEnvironment.h"

#include "Platform/LoginItems/DesktopEntryText.h"
#include "Platform/LoginItems/OsaScriptLoginItems.h"
#include "Platform/LoginItems/XdgAutostartLoginItems.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <stdexcept>

using Pelmo::Platform::DesktopEntryText;
using Pelmo::Platform::LoginItemRequest;
using Pelmo::Platform::OsaScriptLoginItems;
using Pelmo::Platform::XdgAutostartLoginItems;

namespace {

// QCoro::waitFor never returns from a task that throws: the error is caught inside.
QCoro::Task<bool> throwsRuntimeError(QCoro::Task<Pelmo::Platform::LoginItemRun> task) {
    try {
        // Only std::runtime_error is turned into a result. Another exception type would leave this
        // coroutine too, and the waiting test would hang instead of failing.
        co_await std::move(task);
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

// A file that can't be opened reads as empty, so a missing file fails against expected content but
// can't be told from an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DesktopEntryText, QuotesExecArgumentsOnBothLevels) {
    struct Case {
        const char* argument;
        const char* exec;
    };
    // Two escapings are stacked. In /a\b the quoting turns the backslash into two, and the string
    // value doubles both, giving four. A dollar sign, quote or backtick gets one backslash, which
    // then becomes two. A percent sign is doubled, as it would otherwise start a field code.
    for (const Case& c : {Case{"/opt/pelmo/active/pelmo", R"("/opt/pelmo/active/pelmo")"},
                          Case{"/a b/pelmo", R"("/a b/pelmo")"}, Case{R"(/a\b)", R"("/a\\\\b")"},
                          Case{"/a$HOME/p", R"("/a\\$HOME/p")"}, Case{"/a\"b`c", R"("/a\\"b\\`c")"},
                          Case{"/100%/p", R"("/100%%/p")"}, Case{"/汀岚/p", R"("/汀岚/p")"}}) {
        EXPECT_EQ(DesktopEntryText::execArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.exec))
            << c.argument;
    }
    // A line break would end the Exec line and let the rest be read as a key of its own, so
    // control characters are refused, not escaped.
    EXPECT_THROW(DesktopEntryText::execArgument(QStringLiteral("/a\nExec=evil")), std::invalid_argument);
    EXPECT_THROW(DesktopEntryText::stringValue(QStringLiteral("a\tb")), std::invalid_argument);
}

class XdgAutostart : public ::testing::Test {
protected:
    // The folder is asked for on each call through the captured this, so it may be declared after
    // items. It must stay below environment, whose home it is built from.
    XdgAutostartLoginItems items{[] { return QStringLiteral("/opt/pelmo/active/pelmo"); },
                                 [this] { return directory; }};
    PlatformTestEnvironment environment;
    QString directory = environment.home() + QStringLiteral("/.config/autostart");
    LoginItemRequest request{QStringLiteral("汀岚栖禾客户端"), QStringLiteral("/opt/pelmo/bin"),
                             QStringLiteral("script")};
};

TEST_F(XdgAutostart, AddingTwiceLeavesOneEntryAndRemovingTwiceSucceeds) {
    for (int i = 0; i < 2; ++i) {
        const auto run = QCoro::waitFor(items.add(request));
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0);
    }
    // The second add replaced the entry under the same fixed file name rather than adding another.
    // The folder didn't exist before the first add.
    EXPECT_EQ(QDir(directory).entryList(QDir::Files), QStringList{QStringLiteral("TirsaPelmo.desktop")});
    EXPECT_EQ(readFile(items.entryPath()), QByteArray("[Desktop Entry]\n"
                                                      "Type=Application\n"
                                                      "Name=汀岚栖禾客户端\n"
                                                      "Exec=\"/opt/pelmo/active/pelmo\"\n"
                                                      "Terminal=false\n"
                                                      "X-GNOME-Autostart-enabled=true\n"));
    // The second round finds no entry and still reports exit code 0: removing what is absent
    // counts as success.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(QCoro::waitFor(items.remove(request)).exitCode, 0);
    EXPECT_FALSE(QFile::exists(items.entryPath()));
}

TEST_F(XdgAutostart, AFolderThatCannotBeWrittenThrows) {
    // A plain file now occupies the folder's path, so the folder can't be created and the entry
    // has nowhere to go.
    PlatformTestEnvironment::write(directory, "a file where the folder should be");
    EXPECT_TRUE(QCoro::waitFor(throwsRuntimeError(items.add(request))));
}

// A stand-in for osascript that records its arguments one per file and answers as told.
class OsaScript : public ::testing::Test {
protected:
    QString standIn(const QString& body) {
        const QString path = environment.home() + QStringLiteral("/osascript");
        PlatformTestEnvironment::write(path, ("#!/bin/sh\n" + body).toUtf8());
        // Without the owner's execute bit the program couldn't be started at all.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    PlatformTestEnvironment environment;
};

TEST_F(OsaScript, TheScriptTravelsAsOneArgumentAfterDashE) {
    const QString out = environment.home();
    // printf adds no line end, so the recorded arguments can be compared byte for byte; echo does,
    // hence the "2\n" expected for the count.
    const QString program = standIn(QStringLiteral("echo $# > '%1/count'\nprintf %s \"$1\" > '%1/first'\n"
                                                   "printf %s \"$2\" > '%1/second'\n")
                                        .arg(out));
    OsaScriptLoginItems items(program);
    // Holds quotes, backticks, a command substitution and blank edges. If a shell read it, the
    // touch would leave a file behind; if it were trimmed, the comparison with the second argument
    // would fail.
    const QString script = QStringLiteral("\n  tell \"a\\\\b\" $(touch '%1/pwned') `x` ; 'q'\n    ").arg(out);
    const auto run = QCoro::waitFor(items.add({QStringLiteral("n"), QStringLiteral("/x"), script}));
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(out + QStringLiteral("/count")), QByteArray("2\n"));
    EXPECT_EQ(readFile(out + QStringLiteral("/first")), QByteArray("-e"));
    EXPECT_EQ(QString::fromUtf8(readFile(out + QStringLiteral("/second"))), script);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/pwned")));
}

TEST_F(OsaScript, ReportsTheExitCodeAndStandardErrorOrThatItNeverStarted) {
    OsaScriptLoginItems refusing(standIn(QStringLiteral("echo '不允许 denied' >&2\nexit 1\n")));
    const auto refused = QCoro::waitFor(refusing.remove({QStringLiteral("n"), {}, QStringLiteral("s")}));
    EXPECT_TRUE(refused.started);
    EXPECT_EQ(refused.exitCode, 1);
    // The trim takes off the line end that echo adds.
    EXPECT_EQ(refused.standardError.trimmed(), QStringLiteral("不允许 denied"));

    OsaScriptLoginItems missing(environment.home() + QStringLiteral("/no-such-program"));
    // A program that can't be found is reported through started, not thrown, unlike the unwritable
    // folder of the autostart variant.
    EXPECT_FALSE(QCoro::waitFor(missing.add({QStringLiteral("n"), {}, QStringLiteral("s")})).started);
}

} // namespace
