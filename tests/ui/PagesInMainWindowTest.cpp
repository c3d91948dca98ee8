/*
 * Drives the real pages inside the real main window and checks what depends on both: toasts
 * reaching the window's manager, drawing in both themes, accessible names, fit at the smallest
 * size, the quit key and the sign-in dialog. Tests switch pages with the fixture's showPage, which
 * returns once the view is bound to the new view model, then read the page's properties by name
 * through the meta-object. Helpers that assert stop just themselves on failure, so calls to them
 * are mostly wrapped in ASSERT_NO_FATAL_FAILURE to end the test too.
 */
#include "SignedInWindow.h"

#include "Mvvm/AsyncCommand.h"
#include "Mvvm/Command.h"

#include <QAccessible>

#include <algorithm>

namespace Pelmo::UiTests {
namespace {

using PagesInMainWindowTest = SignedInWindow;

// Searches depth first through childItems, the visual tree, so it also reaches items whose QObject
// parent lies elsewhere, which findChild would miss. The first match wins, and a null root gives
// null.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root || root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* hit = findItem(child, name))
            return hit;
    return nullptr;
}

// A property that is missing or of another type converts to an empty list, so it gives null just
// as a page without rows does.
QObject* firstRow(QObject* page, const char* listProperty) {
    const auto rows = page->property(listProperty).value<QList<QObject*>>();
    return rows.isEmpty() ? nullptr : rows.first();
}

// Loads the list page's rows and runs the first row's command, as confirming its pop-up does.
void runFirstRowCommand(QObject* page, const char* listProperty, const char* command) {
    // Both conditions are needed: IsLoading can be false before loading has begun, so a row must
    // be there as well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !page->property("IsLoading").toBool() && firstRow(page, listProperty) != nullptr; },
        5000));
    auto* rowCommand = firstRow(page, listProperty)->property(command).value<Mvvm::Command*>();
    ASSERT_NE(rowCommand, nullptr);
    rowCommand->execute();
}

TEST_F(PagesInMainWindowTest, AJobCancelledAfterAPageWithoutToastsStillShowsItsToast) {
    showPage(QStringLiteral("Printers"));
    showPage(QStringLiteral("Files"));
    QObject* page = model->content();
    // A toast sent to any other manager would not appear in toastTexts, which reads the window's
    // own.
    EXPECT_EQ(page->property("ToastManager").value<QObject*>(), toastManager());

    ASSERT_NO_FATAL_FAILURE(runFirstRowCommand(page, "Files", "CancelJob"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return toastTexts().contains(QStringLiteral("已取消")); }, 5000))
        << toastTexts().join(QLatin1Char(',')).toStdString();
}

TEST_F(PagesInMainWindowTest, EveryPageThatTakesToastsGetsTheWindowsManagerWhateverCameFirst) {
    // The jobs page first, then every other page, the devices page last after pages without
    // toasts, and a return to the jobs page.
    const QStringList keys{QStringLiteral("Files"),     QStringLiteral("Printers"),
                           QStringLiteral("Scanner"),   QStringLiteral("Settings"),
                           QStringLiteral("MyDevices"), QStringLiteral("Printers"),
                           QStringLiteral("Files")};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_NO_FATAL_FAILURE(showPage(key));
        QObject* page = model->content();
        // For a page without the property, property() would yield a null pointer and the
        // comparison would fail, so such pages are skipped by the index of -1.
        if (page->metaObject()->indexOfProperty("ToastManager") >= 0) {
            EXPECT_EQ(page->property("ToastManager").value<QObject*>(), toastManager());
        }
    }

    model->OnActivate();
    // This change of page does not go through showPage, so its wait is repeated here. The content
    // is read again at each poll, in case it changes meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pageView()->property("viewModel").value<QObject*>() == model->content(); }, 5000));
    EXPECT_EQ(model->content()->property("ToastManager").value<QObject*>(), toastManager());

    ASSERT_NO_FATAL_FAILURE(showPage(QStringLiteral("MyDevices")));
    ASSERT_NO_FATAL_FAILURE(runFirstRowCommand(model->content(), "Devices", "CancelComputer"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return toastTexts().contains(QStringLiteral("已取消")); }, 5000))
        << toastTexts().join(QLatin1Char(',')).toStdString();
}

// The fixture fails every test on a layout warning: each real page is built for its real view
// model, loaded, and drawn in both themes.
TEST_F(PagesInMainWindowTest, EveryRealPageShowsWithItsRealViewModelInBothThemes) {
    const QStringList keys{QStringLiteral("Printers"), QStringLiteral("Scanner"), QStringLiteral("Files"),
                           QStringLiteral("MyDevices"), QStringLiteral("Settings")};
    // In the fixture's numbering 1 is light and 2 is dark.
    for (const int variant : {1, 2}) {
        ASSERT_NO_FATAL_FAILURE(setThemeVariant(variant));
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_NO_FATAL_FAILURE(showPage(key));
            QObject* page = model->content();
            // Pages without this property have no loading to wait for and are drawn straight away.
            if (page->metaObject()->indexOfProperty("IsLoading") >= 0) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !page->property("IsLoading").toBool(); }, 5000));
            }
            EXPECT_FALSE(window->grabWindow().isNull());
        }
        model->OnActivate();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pageView()->property("viewModel").value<QObject*>() == model->content(); }, 5000));
        EXPECT_FALSE(window->grabWindow().isNull());
    }
}

TEST_F(PagesInMainWindowTest, ControlsThatShowOnlyAnIconHaveAName) {
    // Collapsing the menu leaves its entries without visible captions, so their names must come
    // from the accessibility information.
    model->setIsCollapsed(true);
    QList<QQuickItem*> items{window->findChild<QQuickItem*>(QStringLiteral("themeToggle")),
                             mainView->findChild<QQuickItem*>(QStringLiteral("logo")),
                             mainView->findChild<QQuickItem*>(QStringLiteral("feedbackButton"))};
    auto* entries = mainView->findChild<QObject*>(QStringLiteral("menuEntries"));
    ASSERT_NE(entries, nullptr);
    for (int i = 0; i < entries->property("count").toInt(); ++i) {
        QQuickItem* entry = nullptr;
        // The entries object is held as a plain QObject, so itemAt is called by name. If the call
        // fails, entry stays null and the loop below reports it.
        QMetaObject::invokeMethod(entries, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        items.append(entry);
    }
    QStringList names;
    for (QQuickItem* item : items) {
        ASSERT_NE(item, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(accessible, nullptr) << item->objectName().toStdString();
        names.append(accessible->text(QAccessible::Name));
    }
    // The order follows the list built above: three fixed controls, then the menu entries. The
    // toggle's name includes the current theme choice, here still the one that follows the system.
    EXPECT_EQ(names.mid(0, 3), (QStringList{QStringLiteral("切换主题：跟随系统"), QStringLiteral("展开菜单"),
                                            QStringLiteral("反馈")}));
    // Comparing the whole remainder also fixes the number of entries, so an added or missing one
    // fails here.
    EXPECT_EQ(names.mid(3),
              (QStringList{QStringLiteral("打印机"), QStringLiteral("扫描文件"), QStringLiteral("待取件"),
                           QStringLiteral("设置"), QStringLiteral("我的")}));
}

// The texts of a page that reach past the page host, measured by what they draw (a text that
// neither wraps nor elides draws wider than its item): what the user would see cut off or
// running over the border. Scrolled and clipped content is left to its container.
void collectOverflow(QQuickItem* host, QQuickItem* item, QStringList& found) {
    // An invisible item hides its children too, so the whole branch is left out.
    if (!item->isVisible())
        return;
    // The text item classes are private to Qt Quick, so they are recognised by class name instead
    // of a cast.
    const bool isText =
        item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
    const QString text = item->property("text").toString();
    if (isText && !text.isEmpty()) {
        QRectF drawn(0, 0, item->width(), item->height());
        // The larger of item and content size counts. For example, in a host 400 wide, a text at x
        // 300 with width 80 and contentWidth 120 ends at 420 and is reported, though its item ends
        // at 380.
        drawn.setWidth(std::max(drawn.width(), item->property("contentWidth").toReal()));
        drawn.setHeight(std::max(drawn.height(), item->property("contentHeight").toReal()));
        const QRectF mapped = item->mapRectToItem(host, drawn);
        // One pixel of tolerance on each side absorbs rounding: an edge at 400.5 in a host 400
        // wide still passes.
        if (!QRectF(0, 0, host->width(), host->height()).adjusted(-1, -1, 1, 1).contains(mapped))
            found.append(QStringLiteral("\"%1\" at %2,%3 %4x%5")
                             .arg(text)
                             .arg(mapped.x())
                             .arg(mapped.y())
                             .arg(mapped.width())
                             .arg(mapped.height()));
    }
    // This comes after the item's own check, so a clipping text is still measured and just its
    // children are skipped.
    if (item->clip() || item->inherits("QQuickFlickable"))
        return;
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectOverflow(host, child, found);
}

TEST_F(PagesInMainWindowTest, AtTheSmallestWindowSizeEveryPageIsWhole) {
    EXPECT_EQ(window->minimumSize(), QSize(640, 530));
    window->resize(window->minimumSize());
    auto* host = qobject_cast<QQuickItem*>(pageHost());
    ASSERT_NE(host, nullptr);
    for (const QString& key : {QStringLiteral("Printers"), QStringLiteral("Scanner"), QStringLiteral("Files"),
                               QStringLiteral("MyDevices"), QStringLiteral("Settings")}) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_NO_FATAL_FAILURE(showPage(key));
        // The printers page shows its help panel, with the longest texts, once a printer is added.
        QObject* page = model->content();
        // On a page without this command the property converts to null and the step is skipped.
        if (auto* add = page->property("AddPrinter").value<Mvvm::AsyncCommand*>()) {
            add->execute(QStringLiteral("\\\\127.0.0.5\\Office"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return page->property("ShowMacHelp").toBool(); }, 2000));
        }
        QTest::qWait(50); // layouts settle
        QStringList overflow;
        collectOverflow(host, pageView(), overflow);
        // Comparing the joined text instead of testing for emptiness puts every overflowing text
        // and its position into the failure message.
        EXPECT_EQ(overflow.join(QStringLiteral("; ")).toStdString(), "");
    }
}

TEST_F(PagesInMainWindowTest, CtrlQInTheWindowEndsTheProgram) {
    // Key shortcuts act in the active window, so the key is sent once activation is confirmed. The
    // fixture's quit callback counts the call instead of ending the test process.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
}

// Passing false makes SetUp stop before signIn, so the dialog that the main view opens stays up
// for the test.
class BeforeSignInTest : public SignedInWindow {
protected:
    BeforeSignInTest() : SignedInWindow(false) {}
};

TEST_F(BeforeSignInTest, TheSignInDialogOpensWithTheFocusInItsEmptyPhoneNumber) {
    ASSERT_NO_FATAL_FAILURE(waitForSignInDialog());
    // Pop-ups are drawn on the window's overlay layer, beside its content item.
    QQuickItem* root = window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    QQuickItem* account = findItem(root, QStringLiteral("account"));
    ASSERT_NE(account, nullptr);
    // Focus may settle after the dialog reports itself open, hence the wait instead of a single
    // check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return account->hasActiveFocus(); }, 2000));
}

TEST_F(BeforeSignInTest, TheModalVeilIsDarkInTheDarkTheme) {
    ASSERT_NO_FATAL_FAILURE(waitForSignInDialog());
    ASSERT_NO_FATAL_FAILURE(setThemeVariant(2));
    QTest::qWait(400); // the pop-up's entrance and the veil's fade
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    // The navigation card at the left, away from the dialog in the middle.
    const QRgb veiled = image.pixel(20, image.height() - 40);
    // qGray runs from 0 to 255: the dark theme under its veil must stay below 40, and the light
    // theme under its own veil must stay above 100, so a veil of one fixed dark shade cannot
    // satisfy both.
    EXPECT_LT(qGray(veiled), 40) << std::hex << veiled;

    ASSERT_NO_FATAL_FAILURE(setThemeVariant(1));
    // The dialog is already open here and just the theme changes, so a shorter wait than the first
    // is used.
    QTest::qWait(100);
    EXPECT_GT(qGray(window->grabWindow().pixel(20, image.height() - 40)), 100) << "light theme, light veil";
}

} // namespace
} // namespace Pelmo::UiTests
