#pragma once

#include "Logging/LogError.h"
#include "Mvvm/Notice.h"

#include <QObject>
#include <QPointer>

#include <spdlog/spdlog.h>

namespace Pelmo::Mvvm {

// Where a view model keeps the manager its view handed over (a toast or notification sink,
// a dialog host). Until a view hands one over, and again once that object is destroyed,
// everything shown through the holder is dropped silently: a view model must not depend
// on being displayed.
template <typename Sink> class SinkHolder {
public:
    // Takes `manager` (or, for nullptr, lets the current one go). An object that does not
    // implement Sink is refused and the holder stays empty. Returns whether the held object
    // changed, so that a Q_PROPERTY setter knows whether to notify.
    bool set(QObject* manager) {
        if (manager && !qobject_cast<Sink*>(manager)) {
            spdlog::warn("{} does not implement the expected manager interface",
                         manager->metaObject()->className());
            manager = nullptr;
        }
        if (object_.data() == manager)
            return false;
        object_ = manager;
        return true;
    }

    QObject* object() const { return object_.data(); }
    Sink* get() const { return object_ ? qobject_cast<Sink*>(object_.data()) : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

    // Shows a notice when a manager is held; returns whether one was.
    bool show(const Notice& notice) const {
        Sink* sink = get();
        if (!sink)
            return false;
        try {
            sink->show(notice);
        } catch (...) {
            Services::logError("Showing a notice failed");
        }
        return true;
    }

private:
    QPointer<QObject> object_;
};

} // namespace Pelmo::Mvvm
