/*
 * Lets an exception escape in a child process and then checks, from the parent, that the log file
 * holds its type and message. The app must be initialized first in the child, as that is where
 * logging of unhandled exceptions gets installed. Parent and child share the log folder through an
 * environment variable.
 */
#include "app/Services/LogFiles/LoggingTestSupport.h"

#include "Core/App.h"

#include <gtest/gtest.h>

#include <QDir>

#include <optional>
#include <stdexcept>

namespace {

[[noreturn]] void throwPastEveryHandler() {
    throw std::runtime_error("lost in a slot");
}

// An exception cannot leave a noexcept function, so the runtime calls std::terminate here. A throw
// from the test body itself could be caught by the test framework instead.
void failWithoutCatching() noexcept {
    throwPastEveryHandler();
}

} // namespace

TEST(LoggingUnhandledExceptionTest, IsLoggedWithTheExceptionBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process; the folder reaches it by the
    // environment, which that process inherits.
    std::optional<QTemporaryDir> temporary;
    const char* const kFolderVariable = "PELMO_TEST_UNHANDLED_STATE";
    // Empty in the parent, which creates the folder. The child finds it set and leaves "temporary"
    // empty, so it neither makes a second folder nor deletes the shared one.
    if (qEnvironmentVariableIsEmpty(kFolderVariable))
        qputenv(kFolderVariable, temporary.emplace().path().toUtf8());
    const QString state = qEnvironmentVariable(kFolderVariable);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.toUtf8());

    EXPECT_DEATH(
        {
            Pelmo::App app;
            app.OnFrameworkInitializationCompleted();
            failWithoutCatching();
        },
        "");

    qputenv("XDG_STATE_HOME", saved);
    qunsetenv(kFolderVariable);
    const QDir logs(state + "/TirsaPelmo");
    const QStringList files = logs.entryList({"app-*.log"}, QDir::Files);
    // The parent never starts the app, so the one file comes from the child.
    ASSERT_EQ(files.size(), 1);
    const std::string text = readFile((logs.path() + "/" + files.front()).toStdString());
    EXPECT_NE(text.find(" [ERR] Unhandled exception\nstd::runtime_error: lost in a slot\n"),
              std::string::npos)
        << text;
}
