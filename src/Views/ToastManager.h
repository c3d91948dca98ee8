#pragma once

#include "Mvvm/ToastSink.h"
#include "Views/NoticeQueue.h"

#include <QtQml/qqmlregistration.h>

namespace Pelmo::Views {

// The toasts of a window or dialog: short messages over the content, at most three at once.
class ToastManager : public Pelmo::Views::NoticeQueue, public Pelmo::Mvvm::ToastSink {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(Pelmo::Mvvm::ToastSink)

public:
    using NoticeQueue::NoticeQueue;

    void show(const Mvvm::Notice& notice) override { enqueue(notice); }
};

} // namespace Pelmo::Views
