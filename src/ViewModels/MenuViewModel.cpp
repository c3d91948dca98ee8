/*
 * Builds the menu from a fixed table and tracks the selection. The constructor makes one item per
 * table entry, in table order, and every item sends its own key on the bus; selecting an item here
 * sends nothing.
 */
#include "ViewModels/MenuViewModel.h"

namespace Pelmo::ViewModels {

namespace {

// Built once, on the first call, and shared by later menus. An entry without .status keeps a null
// text, so its hasStatus() is false.
const QList<MenuItemViewModel::Entry>& menuEntries() {
    static const QList<MenuItemViewModel::Entry> entries{
        {.header = QStringLiteral("打印机"),
         .key = QStringLiteral("Printers"),
         .iconName = QStringLiteral("VeylIconPrint")},
        {.header = QStringLiteral("扫描文件"),
         .key = QStringLiteral("Scanner"),
         .iconName = QStringLiteral("VeylIconFolderOpen"),
         .status = QStringLiteral("📑")},
        {.header = QStringLiteral("待取件"),
         .key = QStringLiteral("Files"),
         .iconName = QStringLiteral("VeylIconFile")},
        {.header = QStringLiteral("设置"),
         .key = QStringLiteral("Settings"),
         .iconName = QStringLiteral("VeylIconSetting")},
        {.header = QStringLiteral("我的"),
         .key = QStringLiteral("MyDevices"),
         .iconName = QStringLiteral("VeylIconUser")},
    };
    return entries;
}

} // namespace

MenuViewModel::MenuViewModel(Mvvm::MessageBus* bus, QObject* parent) : QObject(parent) {
    // Parented to the menu, which deletes them; the list holds plain pointers.
    for (const MenuItemViewModel::Entry& entry : menuEntries())
        items_.append(new MenuItemViewModel(entry, bus, this));
}

QList<QObject*> MenuViewModel::menuItemObjects() const {
    QList<QObject*> objects;
    objects.reserve(items_.size());
    for (MenuItemViewModel* item : items_)
        objects.append(item);
    return objects;
}

// Null clears the selection. Choosing the selected item again emits nothing.
void MenuViewModel::setSelectedMenuItem(QObject* item) {
    if (selected_.data() == item)
        return;
    selected_ = item;
    emit SelectedMenuItemChanged();
}

} // namespace Pelmo::ViewModels
