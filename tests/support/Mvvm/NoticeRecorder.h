#pragma once

#include "Mvvm/Notice.h"
#include "Mvvm/NotificationSink.h"
#include "Mvvm/ToastSink.h"

#include <QList>
#include <QObject>

namespace Pelmo::Mvvm {

// A toast and notification manager that only records what it was asked to show: the stand-in
// for a window's managers in view-model tests.
class NoticeRecorder : public QObject, public ToastSink, public NotificationSink {
    Q_OBJECT
    Q_INTERFACES(Pelmo::Mvvm::ToastSink Pelmo::Mvvm::NotificationSink)

public:
    using QObject::QObject;

    void show(const Notice& notice) override { shown_.append(notice); }

    const QList<Notice>& shown() const { return shown_; }
    QStringList texts() const;
    void clear() { shown_.clear(); }

private:
    QList<Notice> shown_;
};

} // namespace Pelmo::Mvvm
