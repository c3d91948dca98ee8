#include "Views/VisualLayer.h"

#include "Views/ToastManager.h"
#include "Views/WindowNotificationManager.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace Pelmo::Views {

namespace {

// Objects declared in a layout hang below their item in the object tree, while the items a
// view or loader adds are reached only through the visual tree: both are searched.
template <class Manager> Manager* findBelow(QObject* root) {
    if (auto* hit = root->findChild<Manager*>())
        return hit;
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        const auto children = item->childItems();
        for (QQuickItem* child : children)
            if (auto* hit = findBelow<Manager>(child))
                return hit;
    }
    return nullptr;
}

template <class Manager> Manager* findInWindowOf(QQuickItem* item) {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window)
        return nullptr;
    if (auto* hit = window->findChild<Manager*>())
        return hit;
    return findBelow<Manager>(window->contentItem());
}

} // namespace

QObject* VisualLayer::findToastManager(QQuickItem* item) const {
    return findInWindowOf<ToastManager>(item);
}

QObject* VisualLayer::findNotificationManager(QQuickItem* item) const {
    return findInWindowOf<WindowNotificationManager>(item);
}

} // namespace Pelmo::Views
