/*
 * Runs coroutine commands against a Gate, which keeps a body suspended until the test opens it, so
 * the state during and after a run can be examined separately. Gate and FormOwner stand for the
 * outside world: one delays the work, the other changes the property on which a command's
 * predicate depends. Signal spies count the state changes, and LogCapture catches failures that no
 * handler takes. Several bodies capture locals by reference, so those must live until the gate has
 * been opened.
 */
#include "Mvvm/AsyncCommand.h"

#include "app/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QSignalSpy>

#include <stdexcept>

using Pelmo::Mvvm::AsyncCommand;

namespace {

// Lets a test decide when a command body resumes. QCoro resumes a signal's awaiter through
// the event loop, so opening also lets the loop deliver that.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();

public:
    // A resumed body may post further events, for instance when its own awaiter continues, so the
    // loop is run several times instead of once.
    void open() {
        emit opened();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// A view model whose "account" property feeds a command's predicate.
class FormOwner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(int silent READ silent CONSTANT)

public:
    QString account() const { return account_; }
    // This emits even when the value is unchanged, so it is left to the command to suppress
    // needless canExecuteChanged signals.
    void setAccount(const QString& account) {
        account_ = account;
        emit accountChanged();
    }
    int silent() const { return 0; }

signals:
    void accountChanged();

private:
    QString account_;
};

} // namespace

TEST(MvvmAsyncCommand, RefusesReentryWhileRunningAndReportsRunningState) {
    Gate gate;
    int started = 0;
    QVariant seen;
    // The body runs up to its co_await inside execute, so started and seen are already set when
    // that call returns.
    AsyncCommand command([&](QVariant parameter) -> QCoro::Task<> {
        ++started;
        seen = parameter;
        co_await qCoro(&gate, &Gate::opened);
    });
    QSignalSpy runningChanges(&command, &AsyncCommand::isRunningChanged);
    QSignalSpy executableChanges(&command, &AsyncCommand::canExecuteChanged);

    command.execute(QStringLiteral("first"));
    EXPECT_TRUE(command.isRunning());
    EXPECT_FALSE(command.canExecute());

    command.execute(QStringLiteral("second")); // refused: still running
    auto refused = command.executeAsync(QStringLiteral("third"));
    // A refused call yields a task that finishes with false, so waiting on it returns although the
    // gate is still closed.
    EXPECT_FALSE(QCoro::waitFor(refused));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(seen.toString(), QStringLiteral("first"));

    gate.open();
    EXPECT_FALSE(command.isRunning());
    EXPECT_TRUE(command.canExecute());
    // One change on starting and one on finishing make two; the refused calls add none.
    EXPECT_EQ(runningChanges.count(), 2);
    EXPECT_EQ(executableChanges.count(), 2);

    command.execute(QStringLiteral("again"));
    EXPECT_EQ(started, 2);
    // Lets the second run finish before the gate and the command are destroyed.
    gate.open();
}

TEST(MvvmAsyncCommand, PredicateIsReevaluatedWhenAWatchedPropertyNotifies) {
    FormOwner owner;
    int runs = 0;
    // The watch list mixes a property with a notify signal, one without, and a name that does not
    // exist. The last two must not stop the first from being watched.
    auto* command = new AsyncCommand(
        [&](QVariant) -> QCoro::Task<> {
            ++runs;
            co_return;
        },
        &owner,
        {.canExecute = [&owner] { return owner.account().size() > 8; },
         .watchedProperties = {"account", "silent", "noSuchProperty"}});
    QSignalSpy changes(command, &AsyncCommand::canExecuteChanged);

    EXPECT_FALSE(command->canExecute());
    command->execute();
    EXPECT_EQ(runs, 0);

    // The predicate asks for more than 8 characters: these 9 turn it true, and the 10 that follow
    // leave it true.
    owner.setAccount(QStringLiteral("138001380"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(command->canExecute());
    owner.setAccount(QStringLiteral("1380013800")); // still executable: no second notification
    EXPECT_EQ(changes.count(), 1);

    EXPECT_TRUE(QCoro::waitFor(command->executeAsync()));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(changes.count(), 3); // off while running, on again after

    owner.setAccount(QString());
    // The empty account turns the predicate false, which adds one to the three changes so far: one
    // from the account, two from the run.
    EXPECT_EQ(changes.count(), 4);
    EXPECT_FALSE(command->canExecute());
}

TEST(MvvmAsyncCommand, ErrorsGoToTheHandlerOrTheLogAndNeverEscape) {
    LogCapture log;
    Gate gate;
    // Each command below gets its own copy of this body, but all copies wait on the same gate, so
    // one opening makes every run fail.
    auto failingBody = [&gate](QVariant) -> QCoro::Task<> {
        co_await qCoro(&gate, &Gate::opened);
        throw std::runtime_error("service unreachable");
    };

    std::string handled;
    // An exception_ptr cannot be read directly; it has to be rethrown and caught to get at its
    // message.
    AsyncCommand handledCommand(failingBody, nullptr, {.onError = [&](std::exception_ptr error) {
                                    try {
                                        std::rethrow_exception(error);
                                    } catch (const std::runtime_error& e) {
                                        handled = e.what();
                                    }
                                }});
    AsyncCommand loggedCommand(failingBody);
    AsyncCommand throwingHandlerCommand(failingBody, nullptr,
                                        {.onError = [](std::exception_ptr) { throw std::logic_error("x"); }});
    AsyncCommand throwingPredicate([](QVariant) -> QCoro::Task<> { co_return; }, nullptr,
                                   {.canExecute = []() -> bool { throw std::logic_error("bad"); }});

    handledCommand.execute();
    loggedCommand.execute();
    throwingHandlerCommand.execute();
    EXPECT_NO_THROW(gate.open());

    EXPECT_EQ(handled, "service unreachable");
    EXPECT_FALSE(handledCommand.isRunning());
    EXPECT_TRUE(handledCommand.canExecute());
    EXPECT_TRUE(log.contains("[error] Command failed\nstd::runtime_error: service unreachable"));
    EXPECT_TRUE(log.contains("[error] Command error handler failed"));
    // The failures were dealt with by the command itself, so the logging for tasks that nobody
    // awaits must stay silent.
    EXPECT_FALSE(log.contains("Unobserved task exception"));

    // A predicate that throws counts as false, so execute refuses to run and the exception stays
    // inside.
    EXPECT_FALSE(throwingPredicate.canExecute());
    EXPECT_NO_THROW(throwingPredicate.execute());
}

TEST(MvvmAsyncCommand, CommandDestroyedWhileItsBodyWaitsDoesNotTouchFreedMemory) {
    LogCapture log;
    Gate gate;
    bool resumed = false;
    auto* owner = new QObject;
    int handlerCalls = 0;
    // The command is a child of owner, so deleting owner destroys it. The lambda's captured text
    // would be lost too, unless something keeps the body alive until it resumes.
    auto* command = new AsyncCommand(
        [&gate, &resumed, text = QStringLiteral("captured")](QVariant) -> QCoro::Task<> {
            co_await qCoro(&gate, &Gate::opened);
            resumed = text == QStringLiteral("captured"); // the capture outlives the command
            throw std::runtime_error("late failure");
        },
        owner, {.onError = [&handlerCalls](std::exception_ptr) { ++handlerCalls; }});
    auto pending = command->executeAsync();

    delete owner; // takes the command with it while the body is suspended
    gate.open();

    // The task still completes and reports failure. With the command gone its error handler is not
    // called, so the log gets the error.
    EXPECT_FALSE(QCoro::waitFor(pending));
    EXPECT_TRUE(resumed);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_TRUE(log.contains("Command failed\nstd::runtime_error: late failure"));
}

#include "MvvmAsyncCommandTest.moc"
