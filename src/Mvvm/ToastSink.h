#pragma once

#include "Mvvm/Notice.h"

#include <QObject>

namespace Pelmo::Mvvm {

// A window's toast manager as the view models see it: short messages over a page. The
// implementing QObject also lists the interface in Q_INTERFACES so a view can hand it over
// as a plain QObject (QML knows no C++ interfaces).
class ToastSink {
public:
    virtual ~ToastSink() = default;
    virtual void show(const Notice& notice) = 0;
};

} // namespace Pelmo::Mvvm

Q_DECLARE_INTERFACE(Pelmo::Mvvm::ToastSink, "org.pelmo.Mvvm.ToastSink/1.0")
