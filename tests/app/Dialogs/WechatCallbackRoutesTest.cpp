/*
 * Covers the ways a WeChat login callback can reach a waiting dialog: the watched clipboard, a URL
 * event sent to the application, and a line that a second start writes to the instance pipe. Each
 * test opens the QR page, takes the state from it, builds a callback with that state and a code,
 * and delivers it by one of these ways. The code found in the scan request at the sandbox tells
 * which delivery got through. Closed and destroyed dialogs are checked as well, because the pipe
 * and the event filter outlive a single dialog.
 */
#include "app/Dialogs/WechatDialogFixture.h"
#include "app/Platform/SingleInstance/PipeClientThread.h"

#include "Core/Program.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

#include <stdexcept>

using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;

namespace {

class WechatCallbackRoutes : public WechatDialogFixture {
protected:
    // Client and pipe server live in the same process, so the send goes through runWhileServing
    // instead of being called directly. The lambda owns copies of the text and the path.
    bool sendOverPipe(const QString& text) {
        return runWhileServing([text, path = pipePath()] {
            return Pelmo::Program::SendUrlToRunningInstance(text, path, std::chrono::milliseconds(1000));
        });
    }
    // Delivers the event synchronously and returns whether it was handled. The test has to install
    // the activation filter on the application first.
    bool activate(const QUrl& url) {
        QFileOpenEvent event(url);
        return QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
};

// Stands for a clipboard that fails while being read, which is different from one that has no
// text.
class ThrowingClipboard : public Pelmo::Platform::ClipboardReader {
public:
    std::optional<QString> text() override { throw std::runtime_error("clipboard owner vanished"); }
};

} // namespace

TEST_F(WechatCallbackRoutes, ClipboardIsReadOnlyWithAWindowAndStopsOnceACallbackIsAccepted) {
    QSignalSpy closes(vm.get(), &Dialog::RequestClose);
    const QString state = openQrPage(*vm);
    ASSERT_TRUE(vm->isClipboardWatchActive());
    home.clearLog();

    hasWindow = false;
    // A valid callback is already waiting, so it is only the missing window that keeps the
    // clipboard from being read.
    clipboard->setText(callback(QStringLiteral("clip"), state));
    QTest::qWait(30);
    EXPECT_EQ(clipboard->reads(), 0);
    EXPECT_FALSE(vm->isLoading());

    hasWindow = true;
    for (const QString& ignored : {QStringLiteral("  \n\t"), QStringLiteral("a private note")}) {
        clipboard->setText(ignored);
        const int reads = clipboard->reads();
        // Waits for two more reads, for example from 5 to 7, so that at least one of them began
        // after the new text was set.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->reads() > reads + 1; }, 5000));
    }
    clipboard->setText(std::nullopt); // no clipboard at all
    const int reads = clipboard->reads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->reads() > reads + 1; }, 5000));
    EXPECT_EQ(home.log().find("private"), std::string::npos);
    // The user's other clipboard content must leave no trace in the log, not even a note that it
    // was ignored.
    EXPECT_EQ(home.log(), "");

    clipboard->setText(callback(QStringLiteral("clip"), state));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closes.isEmpty(); }, 10000));
    EXPECT_FALSE(vm->isClipboardWatchActive());
    // Once a callback is accepted the watch ends, so the count must stand still from here on.
    const int afterAccept = clipboard->reads();
    QTest::qWait(30);
    EXPECT_EQ(clipboard->reads(), afterAccept);
    ASSERT_EQ(scanBodies().size(), 1u);
    EXPECT_EQ(scanBodies()[0]["code"], "clip");
}

TEST_F(WechatCallbackRoutes, UnreadableClipboardIsLoggedAndTheWatchGoesOn) {
    Dialog::Dependencies dependencies;
    dependencies.clipboard = std::make_shared<ThrowingClipboard>();
    dependencies.browser = browser;
    dependencies.hasTopLevel = [] { return true; };
    // No activation and no pipe: the clipboard is the only way in for this dialog.
    dependencies.activation = [] { return nullptr; };
    dependencies.pipe = [] { return nullptr; };
    dependencies.registerUrlScheme = [] {};
    Dialog dialog(std::move(dependencies));
    // Opening the login page is what starts the clipboard watch.
    dialog.openWechatLoginPage()->execute();
    home.clearLog();

    // Called directly instead of waiting for the timer, so the log holds exactly one entry per
    // call. The second call shows that the first error did not end the watch.
    dialog.MonitorCallback();
    dialog.MonitorCallback();
    EXPECT_EQ(home.log(), "[error] Error while monitoring\nstd::runtime_error: clipboard owner vanished\n"
                          "[error] Error while monitoring\nstd::runtime_error: clipboard owner vanished\n");
    EXPECT_TRUE(dialog.isClipboardWatchActive());
}

TEST_F(WechatCallbackRoutes, UrlActivationReachesTheWaitingDialog) {
    // URL events arrive at the application object, so the filter has to sit there for the dialog
    // to hear of them.
    QCoreApplication::instance()->installEventFilter(&activation);
    QSignalSpy closes(vm.get(), &Dialog::RequestClose);
    const QString state = openQrPage(*vm);

    EXPECT_FALSE(activate(QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")))); // a file is not ours
    EXPECT_FALSE(vm->isLoading());
    EXPECT_TRUE(activate(QUrl(callback(QStringLiteral("act"), state))));
    // Already loading when the event returns: the callback is taken up during delivery, not later.
    EXPECT_TRUE(vm->isLoading());
    ASSERT_TRUE(waitUntilIdle(*vm));
    EXPECT_EQ(closes.size(), 1);
    ASSERT_EQ(scanBodies().size(), 1u);
    EXPECT_EQ(scanBodies()[0]["code"], "act");
    // The application outlives this test, so the filter is taken off again.
    QCoreApplication::instance()->removeEventFilter(&activation);
}

TEST_F(WechatCallbackRoutes, SecondStartsLineOverThePipeReachesTheWaitingDialog) {
    QSignalSpy closes(vm.get(), &Dialog::RequestClose);
    const QString state = openQrPage(*vm);
    ASSERT_TRUE(pipe->isListening());
    EXPECT_TRUE(home.log().find("[info] create TirsaPelmo_Instance_Pipe server\n") != std::string::npos);

    // A second start without arguments sends an empty line: nothing happens.
    home.clearLog();
    ASSERT_TRUE(sendOverPipe(QString()));
    // With the log just emptied, this line can only come from the server returning to wait after
    // it dealt with the empty line. The short pause then gives a wrongly started sign-in time to
    // show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.log().find("wait for connection") != std::string::npos; }));
    QTest::qWait(20);
    EXPECT_FALSE(vm->isLoading());

    ASSERT_TRUE(sendOverPipe(callback(QStringLiteral("piped"), state)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closes.isEmpty(); }, 10000));
    ASSERT_EQ(scanBodies().size(), 1u);
    EXPECT_EQ(scanBodies()[0]["code"], "piped");
    const std::string log = home.log();
    EXPECT_NE(log.find("[info] wait for connection to TirsaPelmo_Instance_Pipe\n"), std::string::npos);
    // The callback is logged only up to its address. The code in its query is a login credential
    // and must not appear, as the next check confirms.
    EXPECT_NE(log.find("[info] CheckForWechatLoginCallback -- pelmo://login\n"), std::string::npos);
    EXPECT_EQ(log.find("piped"), std::string::npos);
}

TEST_F(WechatCallbackRoutes, ClosedDialogIgnoresEveryRouteAndALateAnswerWhileTheNextOneListens) {
    QCoreApplication::instance()->installEventFilter(&activation);
    const QString state = openQrPage(*vm);

    // An answer still under way when the user cancels is dropped.
    sandbox.setScenario(Route::LoginScan, Scenario::Hang);
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("late"), state));
    // Waits until the request has arrived, so that it is the answer and not the call that the
    // cancel overtakes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanBodies().size() == 1; }, 10000));
    vm->cancelCommand()->execute();
    EXPECT_FALSE(vm->isClipboardWatchActive());
    // Normal again before the release, so the scenario no longer holds requests back.
    sandbox.setScenario(Route::LoginScan, Scenario::Normal);
    sandbox.releaseHangs();
    ASSERT_TRUE(waitUntilIdle(*vm));
    EXPECT_TRUE(toasts.shown().isEmpty());

    // Every way in now finds nobody there, and nothing is even logged.
    home.clearLog();
    clipboard->setText(callback(QStringLiteral("c1"), state));
    // The same kind of callback is tried by clipboard, direct call, URL event and pipe, each with
    // its own code.
    vm->MonitorCallback();
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("c2"), state));
    activate(QUrl(callback(QStringLiteral("c3"), state)));
    ASSERT_TRUE(sendOverPipe(callback(QStringLiteral("c4"), state)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.log().find("wait for connection") != std::string::npos; }));
    QTest::qWait(20);
    EXPECT_EQ(home.log().find("CheckForWechatLoginCallback"), std::string::npos);
    // Still only the request with code "late"; none of c1 to c4 led to a new one.
    EXPECT_EQ(scanBodies().size(), 1u);
    EXPECT_FALSE(signInState->loginResult);

    // The next dialog takes over the same pipe, which stayed up.
    auto next = makeDialog();
    QSignalSpy closes(next.get(), &Dialog::RequestClose);
    // The new page has its own state, and the callback has to be built with that one.
    const QString nextState = openQrPage(*next);
    ASSERT_TRUE(sendOverPipe(callback(QStringLiteral("next"), nextState)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closes.isEmpty(); }, 10000));
    EXPECT_EQ(scanBodies().back()["code"], "next");
    QCoreApplication::instance()->removeEventFilter(&activation);
}

TEST_F(WechatCallbackRoutes, DestroyedDialogLeavesThePipeToNobody) {
    const QString state = openQrPage(*vm);
    // Destroyed without a cancel while the pipe server goes on running. A line sent now is still
    // accepted, but no scan request may follow from it.
    vm.reset();
    ASSERT_TRUE(sendOverPipe(callback(QStringLiteral("gone"), state)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.log().find("wait for connection") != std::string::npos; }));
    QTest::qWait(20);
    EXPECT_TRUE(scanBodies().empty());
}
