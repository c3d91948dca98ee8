/*
 * Holds the menu's items and its current selection for the view to bind, with the items as plain
 * QObject pointers. The item list is filled during construction and has no change signal.
 */
#pragma once

#include "ViewModels/MenuItemViewModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace Pelmo::ViewModels {

// The navigation menu: its five fixed entries and the one the view marks as selected.
class MenuViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> MenuItems READ menuItemObjects CONSTANT)
    Q_PROPERTY(QObject* SelectedMenuItem READ selectedMenuItem WRITE setSelectedMenuItem NOTIFY
                   SelectedMenuItemChanged)

public:
    explicit MenuViewModel(Mvvm::MessageBus* bus = nullptr, QObject* parent = nullptr);

    const QList<MenuItemViewModel*>& menuItems() const { return items_; }
    QList<QObject*> menuItemObjects() const;

    QObject* selectedMenuItem() const { return selected_.data(); }
    void setSelectedMenuItem(QObject* item);

signals:
    void SelectedMenuItemChanged();

private:
    QList<MenuItemViewModel*> items_;
    // Reads as null once the selected object is destroyed, but SelectedMenuItemChanged is not
    // emitted then.
    QPointer<QObject> selected_;
};

} // namespace Pelmo::ViewModels
