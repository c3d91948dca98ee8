#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

namespace Pelmo::Mvvm {

// A synchronous command for bindings: `execute` runs the action when `canExecute` holds.
// The action's exceptions are logged, never thrown into the caller (a QML binding or slot).
class Command : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canExecute READ canExecute NOTIFY canExecuteChanged)

public:
    using Action = std::function<void(const QVariant&)>;
    using Predicate = std::function<bool()>;

    explicit Command(Action action, Predicate canExecute = {}, QObject* parent = nullptr);

    bool canExecute() const;
    Q_INVOKABLE void execute(const QVariant& parameter = {});

    // Re-evaluates the predicate; emits canExecuteChanged when its value changed.
    void refreshCanExecute();

signals:
    void canExecuteChanged();

private:
    Action action_;
    Predicate predicate_;
    bool lastCanExecute_ = true;
};

} // namespace Pelmo::Mvvm
