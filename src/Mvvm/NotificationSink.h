#pragma once

#include "Mvvm/Notice.h"

#include <QObject>

namespace Pelmo::Mvvm {

// A window's notification manager as the view models see it: notices in the window's
// corner, at most a few at once. Implementers list the interface in Q_INTERFACES.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void show(const Notice& notice) = 0;
};

} // namespace Pelmo::Mvvm

Q_DECLARE_INTERFACE(Pelmo::Mvvm::NotificationSink, "org.pelmo.Mvvm.NotificationSink/1.0")
