#pragma once

#include "Mvvm/NotificationSink.h"
#include "Views/NoticeQueue.h"

#include <QtQml/qqmlregistration.h>

namespace Pelmo::Views {

// The notifications of a window, drawn in its top right corner, at most three at once.
class WindowNotificationManager : public Pelmo::Views::NoticeQueue, public Pelmo::Mvvm::NotificationSink {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(Pelmo::Mvvm::NotificationSink)

public:
    using NoticeQueue::NoticeQueue;

    void show(const Mvvm::Notice& notice) override { enqueue(notice); }
};

} // namespace Pelmo::Views
