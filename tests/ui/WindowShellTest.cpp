/*
 * Drives a WindowShell through splash, hand-over, main window, closing, tray and application menu.
 * Each test builds a ShellFixture, which supplies a probe splash model, a fake network provider, a
 * fixed tray answer and a quit counter, then calls start() and ends the splash by emitting
 * RequestClose or by closing its window. The main window appears only later, from the event loop,
 * so the tests spin in qWaitFor before they touch mainWindow(). The fixture's quits counter shows
 * whether the shell asked the application to end.
 */
#include "Core/WindowShell.h"
#include "Core/ApplicationMenu.h"
#include "Core/TrayController.h"
#include "Platform/ApplicationExtensions.h"
#include "ViewModels/MainViewModel.h"
#include "support/Platform/FakeNetworkInterfaceProvider.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Nothing in here emits RequestClose, so the test alone decides when the splash ends. A Q_OBJECT
// class defined in a .cpp file needs the .moc include at the bottom.
class ProbeSplashViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double Progress READ progress CONSTANT)
public:
    using QObject::QObject;
    // Fixed, which is why the property can be CONSTANT and has no change signal.
    double progress() const { return 50; }
signals:
    void RequestClose(QObject* sender, const QVariant& result);
};

} // namespace

namespace Pelmo {
namespace {

// A shell whose main view model finds the given network; without one, its first load opens
// no dialog.
struct ShellFixture {
    // Builds the shell but does not start it, so a test can look at it before calling start().
    explicit ShellFixture(bool trayAvailable, QList<Platform::NetworkInterfaceInfo> network = {},
                          QString platform = {}) {
#ifdef __SANITIZE_ADDRESS__
        // Qt 6.4's scene graph keeps the textures of the windows' images in a cycle that its
        // software render loop never frees; LeakSanitizer ignores what the windows allocate.
        __lsan_disable();
#endif
        // Set before the shell exists, so that what it looks up under the home or config directory
        // lands in the temporary one. The variables are process-wide; each new fixture overwrites
        // them.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        // Two of the callbacks capture this, so the fixture must stay where it was built for as
        // long as the shell lives.
        shell = std::make_unique<WindowShell>(WindowShell::Options{
            .splashViewModel =
                [this](QObject* parent) { return splashModel = new ProbeSplashViewModel(parent); },
            .mainViewModel =
                [network](QObject* parent) {
                    // The factory may run after the constructor has returned, hence the capture of
                    // network by value.
                    return new ViewModels::MainViewModel(
                        {.network = std::make_shared<Platform::FakeNetworkInterfaceProvider>(network)},
                        parent);
                },
            .trayAvailable = [trayAvailable] { return trayAvailable; },
            .quit = [this] { ++quits; },
            .platform = platform});
    }

    // The scene graph releases a destroyed window's textures through deferred deletion.
    ~ShellFixture() {
        // Reset by hand so that the deletions it posts are already queued when the next line
        // delivers them. Left to the member's own destruction, it would come after this body and
        // they would stay queued.
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef __SANITIZE_ADDRESS__
        // Pairs with the __lsan_disable() of the constructor, and comes last so that the teardown
        // is covered too.
        __lsan_enable();
#endif
    }

    // Declared first, therefore removed last, after the shell that uses it.
    QTemporaryDir home;
    std::unique_ptr<WindowShell> shell;
    // Becomes null when the model is destroyed, which the hand-over test waits for.
    QPointer<ProbeSplashViewModel> splashModel;
    int quits = 0;
};

TEST(WindowShellTest, TheSplashHandsOverToTheMainWindowAfterItsDelay) {
    ShellFixture fixture(true);
    ASSERT_TRUE(fixture.shell->start());
    // A QPointer, because the hand-over destroys this window while the test still watches it.
    QPointer<QQuickWindow> splash = fixture.shell->splash();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->title(), QStringLiteral("正在启动汀岚栖禾..."));
    EXPECT_EQ(splash->size(), QSize(400, 400));
    EXPECT_EQ(Platform::ApplicationExtensions::GetTopLevel(), splash.data());

    // Started before the signal, so the measured time cannot come out shorter than the shell's
    // delay.
    QElapsedTimer elapsed;
    elapsed.start();
    emit fixture.splashModel->RequestClose(fixture.splashModel, QVariant(true));
    // The signal has been delivered by now, so a window here would mean that the shell skipped its
    // delay.
    EXPECT_EQ(fixture.shell->mainWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.shell->mainWindow() != nullptr; }, 5000));
    EXPECT_GE(elapsed.elapsed(), 95); // coarse timers may fire 5% early

    QQuickWindow* main = fixture.shell->mainWindow();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->title(), QStringLiteral("汀岚栖禾"));
    EXPECT_EQ(main->size(), QSize(640, 530));
    EXPECT_FALSE(main->icon().isNull());
    EXPECT_EQ(Platform::ApplicationExtensions::GetTopLevel(), main);
    // The splash and its model go away some time after the main window appears, so their end is
    // waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash && !fixture.splashModel; }, 2000));

    // The main view handed the window's managers to its view model.
    auto* model = qobject_cast<ViewModels::MainViewModel*>(main->property("viewModel").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->notificationManager(), nullptr);
    EXPECT_NE(model->dialogHost(), nullptr);
}

TEST(WindowShellTest, ClosingTheSplashStartsTheHandOverInsteadOfQuitting) {
    ShellFixture fixture(true);
    ASSERT_TRUE(fixture.shell->start());
    // The second way into the hand-over: the window is closed and the test emits no RequestClose.
    fixture.shell->splash()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.shell->mainWindow() != nullptr; }, 5000));
    EXPECT_EQ(fixture.quits, 0);
}

TEST(WindowShellTest, TheSignInDialogSharesTheWindowsToastsAndNotifications) {
    Platform::NetworkInterfaceInfo lan;
    lan.name = QStringLiteral("eth0");
    lan.isUp = true;
    // A documentation address, never connected to: the dialog is closed before any sign-in.
    lan.ipv4Addresses = {QHostAddress(QStringLiteral("192.0.2.10"))};
    // The fake interface is what makes the main view model's first load open the sign-in dialog.
    ShellFixture fixture(true, {lan});
    ASSERT_TRUE(fixture.shell->start());
    emit fixture.splashModel->RequestClose(fixture.splashModel, QVariant(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.shell->mainWindow() != nullptr; }, 5000));
    QQuickWindow* main = fixture.shell->mainWindow();
    QObject* overlay = main->property("dialogHost").value<QObject*>();
    ASSERT_NE(overlay, nullptr);
    // The dialog opens after the main window exists, so it needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->property("isModalOpen").toBool(); }, 5000));
    QPointer<QObject> signIn = overlay->property("viewModel").value<QObject*>();
    ASSERT_TRUE(signIn);
    // Waits for a non-null manager before the comparisons below, which compare pointers: both
    // sides must hold the very same object.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIn->property("ToastManager").value<QObject*>(); }, 2000));

    QObject* mainView = main->property("mainView").value<QObject*>();
    ASSERT_NE(mainView, nullptr);
    EXPECT_EQ(signIn->property("ToastManager").value<QObject*>(),
              mainView->property("toastManager").value<QObject*>());
    EXPECT_EQ(signIn->property("NotificationManager").value<QObject*>(),
              main->property("notificationManager").value<QObject*>());

    QMetaObject::invokeMethod(signIn, "Close");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->property("isModalOpen").toBool(); }, 5000));
}

TEST(WindowShellTest, ClosingTheMainWindowHidesItOrMinimisesItWithoutATray) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        // A new shell for each round, so the tray round leaves no window state to the other.
        ShellFixture fixture(tray);
        ASSERT_TRUE(fixture.shell->start());
        emit fixture.splashModel->RequestClose(fixture.splashModel, QVariant(true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.shell->mainWindow() != nullptr; }, 5000));
        QQuickWindow* main = fixture.shell->mainWindow();

        main->close();
        QCoreApplication::processEvents();
        // Closing must not destroy the window: main is used again below.
        ASSERT_TRUE(fixture.shell->mainWindow());
        if (tray) {
            EXPECT_FALSE(main->isVisible());
            fixture.shell->tray()->NativeMenuItem_Click();
            EXPECT_TRUE(main->isVisible());
        } else {
            // Qt counts a minimised window as visible, so it takes both checks to tell minimised
            // from hidden and from untouched.
            EXPECT_TRUE(main->isVisible());
            EXPECT_TRUE(main->windowStates() & Qt::WindowMinimized);
        }
        EXPECT_EQ(fixture.quits, 0);
    }
}

TEST(WindowShellTest, TheApplicationMenuOnMacOSOnlyAndTheResizeHandlesOnLinuxOnly) {
    struct Case {
        const char* platform;
        bool applicationMenu;
        bool resizeHandles;
    };
    for (const Case& c :
         {Case{"macos", true, false}, Case{"linux", false, true}, Case{"other", false, false}}) {
        SCOPED_TRACE(c.platform);
        ShellFixture fixture(true, {}, QString::fromLatin1(c.platform));
        ASSERT_NE(fixture.shell->applicationMenu(), nullptr);
        QMenuBar* bar = fixture.shell->applicationMenu()->menuBar();
        // The ApplicationMenu object exists on each of the three platforms; only its menu bar
        // depends on the platform.
        EXPECT_EQ(bar != nullptr, c.applicationMenu);
        if (bar) {
            ASSERT_EQ(bar->actions().size(), 1);
            const QList<QAction*> items = bar->actions().first()->menu()->actions();
            ASSERT_EQ(items.size(), 2);
            EXPECT_EQ(items[0]->text(), QStringLiteral("About This Application\u2026"));
            // Qt uses the roles, not the texts, to place these items in the macOS application
            // menu.
            EXPECT_EQ(items[0]->menuRole(), QAction::AboutRole);
            EXPECT_EQ(items[1]->text(), QStringLiteral("Preferences\u2026"));
            EXPECT_EQ(items[1]->menuRole(), QAction::PreferencesRole);
            for (QAction* item : items)
                item->trigger(); // does nothing, and ends nothing
            EXPECT_EQ(fixture.quits, 0);
        }

        ASSERT_TRUE(fixture.shell->start());
        fixture.shell->splash()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.shell->mainWindow() != nullptr; }, 5000));
        // The handles are found on each platform, and only their visibility differs.
        auto* handles = fixture.shell->mainWindow()->findChild<QQuickItem*>(QStringLiteral("resizeHandles"));
        ASSERT_NE(handles, nullptr);
        EXPECT_EQ(handles->isVisible(), c.resizeHandles);
    }
}

} // namespace
} // namespace Pelmo

#include "WindowShellTest.moc"
