#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Pelmo::Views {

// Finds the managers a window already has for the layouts drawn in it, so that a dialog
// shares the window's toasts and notifications instead of adding its own.
class VisualLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The first toast manager anywhere in the window that shows `item`; null without one or
    // while the item is in no window.
    Q_INVOKABLE QObject* findToastManager(QQuickItem* item) const;
    // The same for the window's notification manager.
    Q_INVOKABLE QObject* findNotificationManager(QQuickItem* item) const;
};

} // namespace Pelmo::Views
