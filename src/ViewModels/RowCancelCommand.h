#pragma once

#include "Mvvm/Command.h"
#include "Mvvm/MessageBus.h"

#include <QObject>
#include <QString>

namespace Pelmo::ViewModels {

// The command by which a list row asks to be cancelled: it sends the row's id on `topic`,
// so a 64-bit id never passes through a QML number. A child of `row`; `bus` must outlive it.
Mvvm::Command* makeRowCancelCommand(Mvvm::MessageBus& bus, const QString& topic, qint64 id, QObject* row);

} // namespace Pelmo::ViewModels
