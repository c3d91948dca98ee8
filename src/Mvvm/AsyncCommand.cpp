/*
 * Wraps a coroutine body as a command that refuses to start while it is already running or its
 * predicate says no. execute starts it without waiting, executeAsync lets the caller await the
 * outcome, and both go through run. Changes of the running flag or of watched properties lead to
 * refreshCanExecute, which signals only real changes. Since the command may be destroyed while the
 * body is suspended, run reaches it through a QPointer.
 */
#include "Mvvm/AsyncCommand.h"

#include "Logging/LogError.h"
#include "Mvvm/FireAndForget.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <spdlog/spdlog.h>

namespace Pelmo::Mvvm {

AsyncCommand::AsyncCommand(Body body, QObject* owner, Options options)
    : QObject(owner), body_(std::move(body)), predicate_(std::move(options.canExecute)),
      onError_(std::move(options.onError)) {
    if (owner)
        watch(owner, options.watchedProperties);
    else if (!options.watchedProperties.isEmpty())
        spdlog::warn("AsyncCommand watches properties but has no owner");
    // Sets the baseline for refreshCanExecute without emitting a signal.
    lastCanExecute_ = canExecute();
}

void AsyncCommand::watch(QObject* owner, const QByteArrayList& properties) {
    const QMetaObject* meta = owner->metaObject();
    const QMetaMethod refresh = staticMetaObject.method(staticMetaObject.indexOfSlot("refreshCanExecute()"));
    for (const QByteArray& name : properties) {
        const int index = meta->indexOfProperty(name.constData());
        // The notify signal is looked up at run time from the property name, so a misspelt name
        // shows up only as the warning below.
        const QMetaMethod notify = index < 0 ? QMetaMethod() : meta->property(index).notifySignal();
        if (!notify.isValid()) {
            // A programming error; the command still works, it just is not refreshed by it.
            spdlog::warn("{} has no notifying property {}", meta->className(), name.toStdString());
            continue;
        }
        connect(owner, notify, this, refresh);
    }
}

bool AsyncCommand::canExecute() const {
    if (running_)
        return false;
    if (!predicate_)
        return true;
    try {
        return predicate_();
    } catch (...) {
        // Called inside the catch block, so logError's default argument picks up the current
        // exception. A throwing predicate counts as "no".
        Services::logError("Command predicate failed");
        return false;
    }
}

void AsyncCommand::refreshCanExecute() {
    const bool now = canExecute();
    if (now == lastCanExecute_)
        return;
    lastCanExecute_ = now;
    emit canExecuteChanged();
}

void AsyncCommand::execute(const QVariant& parameter) {
    const QString name = objectName();
    fireAndForget(executeAsync(parameter), name.isEmpty() ? std::string("command") : name.toStdString());
}

// Passes a guarded pointer instead of relying on this, which could dangle once the body suspends.
QCoro::Task<bool> AsyncCommand::executeAsync(QVariant parameter) {
    return run(QPointer<AsyncCommand>(this), std::move(parameter));
}

// Yields true only if the body finished without throwing and the command still existed then; a
// refused start, an empty body, an error or a destroyed command yields false.
QCoro::Task<bool> AsyncCommand::run(QPointer<AsyncCommand> self, QVariant parameter) {
    if (!self || !self->canExecute())
        co_return false;
    // The frame keeps its own copy of the body: the command (and the closure inside its
    // std::function) may be destroyed while the body is suspended.
    Body body = self->body_;
    if (!body)
        co_return false;
    self->setRunning(true);

    // The error is kept for later because the command's existence and running state must be dealt
    // with before it is reported.
    std::exception_ptr error;
    try {
        co_await body(std::move(parameter));
    } catch (...) {
        error = std::current_exception();
    }

    if (!self) {
        // The owner is gone with the command; its handler may touch it, so only log.
        if (error)
            Services::logError("Command failed", error);
        co_return false;
    }
    // Running ends before the error is reported, so an error handler finds the command ready to
    // execute again if the predicate allows it.
    self->setRunning(false);
    if (!error)
        co_return true;
    // A handler of isRunningChanged may have destroyed the command.
    if (self)
        self->reportError(error);
    else
        Services::logError("Command failed", error);
    co_return false;
}

void AsyncCommand::setRunning(bool running) {
    if (running_ == running)
        return;
    // The flag changes before the signals go out, because canExecute reads it during the refresh.
    running_ = running;
    emit isRunningChanged();
    refreshCanExecute();
}

// With no handler the error is logged; an exception from the handler itself is logged too and does
// not reach run.
void AsyncCommand::reportError(std::exception_ptr error) const {
    if (!onError_) {
        Services::logError("Command failed", error);
        return;
    }
    try {
        onError_(error);
    } catch (...) {
        Services::logError("Command error handler failed");
    }
}

} // namespace Pelmo::Mvvm
