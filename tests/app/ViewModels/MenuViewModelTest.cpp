/*
 * Checks the fixed list of menu entries, the bus message an activated entry sends and the change
 * notifications of entry and selection. Activation runs from an item's command or OnActivate to
 * the "MenuClick" topic, with the entry's key as the text. Null and empty strings are kept apart
 * for the status tag but treated alike for the key.
 */
#include "ViewModels/MenuViewModel.h"
#include "Mvvm/MessageBus.h"
#include "ViewModels/MenuItemViewModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

using Pelmo::Mvvm::MessageBus;
using Pelmo::ViewModels::MenuItemViewModel;
using Pelmo::ViewModels::MenuViewModel;
using ::testing::IsEmpty;

namespace {

struct ExpectedEntry {
    QString header;
    QString key;
    QString icon;
    QString status; // null: no tag
};

TEST(MenuViewModel, FiveFixedEntriesInOrder) {
    MessageBus bus;
    MenuViewModel menu(&bus);
    const QList<ExpectedEntry> expected{
        {"打印机", "Printers", "VeylIconPrint", QString()},
        {"扫描文件", "Scanner", "VeylIconFolderOpen", QStringLiteral("📑")},
        {"待取件", "Files", "VeylIconFile", QString()},
        {"设置", "Settings", "VeylIconSetting", QString()},
        {"我的", "MyDevices", "VeylIconUser", QString()},
    };

    // ASSERT rather than EXPECT, because the loop below indexes menuItems() with the positions of
    // the expected list.
    ASSERT_EQ(menu.menuItems().size(), expected.size());
    ASSERT_EQ(menu.property("MenuItems").value<QList<QObject*>>().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].key.toStdString());
        const MenuItemViewModel* item = menu.menuItems()[i];
        EXPECT_EQ(item->menuHeader(), expected[i].header);
        EXPECT_EQ(item->key(), expected[i].key);
        EXPECT_EQ(item->menuIconName(), expected[i].icon);
        EXPECT_EQ(item->status(), expected[i].status);
        // Presence of a tag is decided by null and not by emptiness, so an entry with an empty tag
        // would still report hasStatus.
        EXPECT_EQ(item->hasStatus(), !expected[i].status.isNull());
        EXPECT_FALSE(item->isSeparator());
        EXPECT_THAT(item->children(), IsEmpty());
    }
    EXPECT_EQ(menu.selectedMenuItem(), nullptr);
}

TEST(MenuViewModel, ActivatingAnEntrySendsItsKeyAsText) {
    MessageBus bus;
    MenuViewModel menu(&bus);
    QStringList clicks;
    auto subscription =
        bus.subscribe<QString>(QStringLiteral("MenuClick"), [&](const QString& key) { clicks.append(key); });

    for (MenuItemViewModel* item : menu.menuItems())
        item->activateCommand()->execute();

    EXPECT_EQ(clicks, (QStringList{"Printers", "Scanner", "Files", "Settings", "MyDevices"}));
}

TEST(MenuItemViewModel, SeparatorsAndEntriesWithoutKeySendNothing) {
    MessageBus bus;
    int clicks = 0;
    auto subscription =
        bus.subscribe<QString>(QStringLiteral("MenuClick"), [&](const QString&) { ++clicks; });

    // The separator has a usable key on purpose: only its isSeparator flag can be what keeps it
    // silent. The other two items cover a null key and an empty one.
    MenuItemViewModel separator({.header = "-", .key = "Printers", .isSeparator = true}, &bus);
    MenuItemViewModel noKey({.header = "无", .key = QString()}, &bus);
    MenuItemViewModel emptyKey({.header = "空", .key = QStringLiteral("")}, &bus);
    separator.OnActivate();
    noKey.OnActivate();
    emptyKey.activateCommand()->execute();

    EXPECT_EQ(clicks, 0);
}

TEST(MenuItemViewModel, SettersNotifyOnlyOnChange) {
    MessageBus bus;
    MenuItemViewModel item({.header = "打印机", .key = "Printers"}, &bus);
    QSignalSpy headerChanged(&item, &MenuItemViewModel::MenuHeaderChanged);
    QSignalSpy statusChanged(&item, &MenuItemViewModel::StatusChanged);

    item.setMenuHeader(QStringLiteral("打印机"));
    item.setMenuHeader(QStringLiteral("打印"));
    // The tag starts out null, so this call changes nothing. The next goes from null to empty and
    // notifies, and the last repeats empty, which makes one signal in total. QString's == treats
    // null and empty as equal, so a plain comparison in the setter would miss that change.
    item.setStatus(QString());
    item.setStatus(QStringLiteral(""));
    item.setStatus(QStringLiteral(""));

    EXPECT_EQ(headerChanged.count(), 1);
    EXPECT_EQ(statusChanged.count(), 1) << "an empty tag differs from no tag";
    EXPECT_TRUE(item.hasStatus());
}

TEST(MenuViewModel, SelectionNotifiesOnlyOnChangeAndForgetsDestroyedEntries) {
    MessageBus bus;
    MenuViewModel menu(&bus);
    QSignalSpy selectionChanged(&menu, &MenuViewModel::SelectedMenuItemChanged);

    menu.setSelectedMenuItem(menu.menuItems()[1]);
    menu.setSelectedMenuItem(menu.menuItems()[1]);
    EXPECT_EQ(selectionChanged.count(), 1);

    // This item is not one of the menu's own entries and is deleted while selected. The selection
    // must then read as null instead of leaving a dangling pointer.
    auto* stray = new MenuItemViewModel({.header = "x", .key = "x"}, &bus);
    menu.setProperty("SelectedMenuItem", QVariant::fromValue<QObject*>(stray));
    delete stray;
    EXPECT_EQ(menu.selectedMenuItem(), nullptr);
}

} // namespace
