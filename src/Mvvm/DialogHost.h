#pragma once

#include "Mvvm/DialogOptions.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <optional>

namespace Pelmo::Mvvm {

// Shows a view model's dialog as a modal overlay on a window and completes when it closes.
// The result is what the dialog's view model asked to close with, or nothing when it closed
// without a result (or the window went away). Implementers list the interface in
// Q_INTERFACES so a view can hand the host over as a QObject.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Arguments by value: they must outlive the caller's suspension.
    virtual QCoro::Task<std::optional<QVariant>> show(QString title, QObject* viewModel,
                                                      DialogOptions options) = 0;
};

} // namespace Pelmo::Mvvm

Q_DECLARE_INTERFACE(Pelmo::Mvvm::DialogHost, "org.pelmo.Mvvm.DialogHost/1.0")
