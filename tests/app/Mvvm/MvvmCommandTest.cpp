/*
 * Covers the synchronous command: execute consults the predicate before running the action, and an
 * exception from the action ends in the log.
 */
#include "Mvvm/Command.h"

#include "app/LogCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <stdexcept>

using Pelmo::Mvvm::Command;

TEST(MvvmCommand, RunsOnlyWhenExecutableAndNotifiesChangesOfThatState) {
    bool allowed = false;
    QVariantList received;
    Command command([&](const QVariant& parameter) { received.append(parameter); }, [&] { return allowed; });
    QSignalSpy changes(&command, &Command::canExecuteChanged);

    command.execute(1);
    EXPECT_TRUE(received.isEmpty());

    // The command cannot see this variable change. Until refreshCanExecute evaluates the predicate
    // again and finds a new result, no signal is sent.
    allowed = true;
    command.refreshCanExecute();
    command.refreshCanExecute(); // unchanged: no second notification
    EXPECT_EQ(changes.count(), 1);
    // The earlier refused call was not queued, so 2 is the single value received.
    command.execute(2);
    EXPECT_EQ(received, QVariantList{2});
}

TEST(MvvmCommand, ActionErrorsAreLoggedNotThrown) {
    LogCapture log;
    Command command([](const QVariant&) { throw std::runtime_error("bus gone"); });
    EXPECT_NO_THROW(command.execute());
    EXPECT_TRUE(log.contains("[error] Command failed\nstd::runtime_error: bus gone"));
}
