/*
 * Wraps an action behind an optional predicate and remembers the predicate's last value, so
 * canExecuteChanged is emitted from refreshCanExecute alone, and only when that value differs.
 */
#include "Mvvm/Command.h"

#include "Logging/LogError.h"

namespace Pelmo::Mvvm {

Command::Command(Action action, Predicate canExecute, QObject* parent)
    : QObject(parent), action_(std::move(action)), predicate_(std::move(canExecute)) {
    lastCanExecute_ = !predicate_ || predicate_();
}

bool Command::canExecute() const {
    return !predicate_ || predicate_();
}

void Command::execute(const QVariant& parameter) {
    if (!canExecute() || !action_)
        return;
    try {
        action_(parameter);
    } catch (...) {
        Services::logError("Command failed");
    }
}

void Command::refreshCanExecute() {
    const bool now = canExecute();
    if (now == lastCanExecute_)
        return;
    // Stored before the emit, so a slot that calls refreshCanExecute again compares with the new
    // value.
    lastCanExecute_ = now;
    emit canExecuteChanged();
}

} // namespace Pelmo::Mvvm
