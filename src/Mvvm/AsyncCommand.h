#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

#include <exception>
#include <functional>

namespace Pelmo::Mvvm {

// A command whose body is a coroutine. While the body runs the command refuses further
// executions (a second click does not start a second sign-in) and reports isRunning; its
// can-execute predicate is re-evaluated whenever one of the named properties of the owner
// notifies. An error of the body goes to the error handler (by default it is logged); no
// exception leaves the command.
class AsyncCommand : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canExecute READ canExecute NOTIFY canExecuteChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    using Body = std::function<QCoro::Task<>(QVariant)>;
    using Predicate = std::function<bool()>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    struct Options {
        Predicate canExecute;             // empty: always, when not running
        QByteArrayList watchedProperties; // properties of the owner that feed the predicate
        ErrorHandler onError;             // empty: log "Command failed" with the error
    };

    // `owner` becomes the parent; the watched properties are looked up on it.
    explicit AsyncCommand(Body body, QObject* owner = nullptr, Options options = {});

    bool canExecute() const;
    bool isRunning() const { return running_; }

    // Starts the body unless refused; for bindings and buttons, which do not await.
    Q_INVOKABLE void execute(const QVariant& parameter = {});

    // Runs the body and completes with it. Yields false when refused (cannot execute or
    // already running) or when the body failed, true when it ran to its end.
    QCoro::Task<bool> executeAsync(QVariant parameter = {});

public slots:
    // Emits canExecuteChanged when the value changed since it was last reported.
    void refreshCanExecute();

signals:
    void canExecuteChanged();
    void isRunningChanged();

private:
    static QCoro::Task<bool> run(QPointer<AsyncCommand> self, QVariant parameter);
    void watch(QObject* owner, const QByteArrayList& properties);
    void setRunning(bool running);
    void reportError(std::exception_ptr error) const;

    Body body_;
    Predicate predicate_;
    ErrorHandler onError_;
    bool running_ = false;
    bool lastCanExecute_ = true;
};

} // namespace Pelmo::Mvvm
