/*
 * Binds a row's id and topic into a command whose argument is ignored when it runs.
 */
#include "ViewModels/RowCancelCommand.h"

namespace Pelmo::ViewModels {

Mvvm::Command* makeRowCancelCommand(Mvvm::MessageBus& bus, const QString& topic, qint64 id, QObject* row) {
    return new Mvvm::Command([&bus, topic, id](const QVariant&) { bus.send<qint64>(id, topic); }, {}, row);
}

} // namespace Pelmo::ViewModels
