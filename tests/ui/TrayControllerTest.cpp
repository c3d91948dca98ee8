/*
 * Checks the tray icon's texts, its availability answer, and how its menu and clicks reach the
 * window and the quit callback. The tests trigger menu actions and emit the icon's activated
 * signal directly, so no real tray or user input is needed. Actions are picked by position: open
 * at 0, exit at 1.
 */
#include "Core/TrayController.h"

#include <QAction>
#include <QMenu>
#include <QWindow>

#include <gtest/gtest.h>

namespace Pelmo {
namespace {

QStringList menuTexts(const TrayController& tray) {
    QStringList texts;
    for (const QAction* action : tray.menu()->actions())
        texts << action->text();
    return texts;
}

TEST(TrayControllerTest, TooltipAndMenuTexts) {
    TrayController tray(TrayController::Options{.trayAvailable = [] { return true; }});
    EXPECT_EQ(tray.icon()->toolTip(), QStringLiteral("汀岚栖禾客户端，请右键操作"));
    EXPECT_EQ(menuTexts(tray), (QStringList{QStringLiteral("打开"), QStringLiteral("退出")}));
    EXPECT_FALSE(tray.icon()->icon().isNull());
    EXPECT_TRUE(tray.isTrayAvailable());
    // The availability comes from the injected function, so both answers can be tested on any
    // desktop.
    EXPECT_FALSE(
        TrayController(TrayController::Options{.trayAvailable = [] { return false; }}).isTrayAvailable());
}

TEST(TrayControllerTest, OpenAndTheIconsClickBringTheHiddenWindowBack) {
    TrayController tray;
    QWindow window;
    tray.setWindow(&window);

    tray.menu()->actions().at(0)->trigger();
    EXPECT_TRUE(window.isVisible());

    window.hide();
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());

    // A minimized window still counts as visible, so the check is on its window state.
    window.showMinimized();
    tray.NativeMenuItem_Click();
    EXPECT_EQ(window.windowStates(), Qt::WindowNoState);

    window.hide();
    emit tray.icon()->activated(QSystemTrayIcon::Context); // the menu opens, nothing else
    EXPECT_FALSE(window.isVisible());
}

TEST(TrayControllerTest, ExitCallsQuit) {
    int quits = 0;
    // The injected callback takes the place of ending the program, which lets the test count the
    // calls.
    TrayController tray(TrayController::Options{.quit = [&] { ++quits; }});
    tray.menu()->actions().at(1)->trigger();
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace Pelmo
