/*
 * Checks the commands of the feedback page and the password dialog: when they can run, what they
 * signal and what reaches the log. The view models take their wait from the test, as a short
 * duration or as a coroutine that throws or sleeps, so each outcome can be forced. A QCoro task
 * runs at once up to its first suspension; the tests use this to look at the state in mid-command
 * and then let QCoro::waitFor() run the event loop to the end.
 */
#include "app/LogCapture.h"

#include "ViewModels/FeedbackViewViewModel.h"
#include "ViewModels/ModifyPasswordDialogViewModel.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;
using Pelmo::ViewModels::FeedbackViewViewModel;
using Pelmo::ViewModels::ModifyPasswordDialogViewModel;

namespace {

TEST(FeedbackViewViewModel, OffersTheSixCategoriesAndSubmitsNothing) {
    FeedbackViewViewModel viewModel(10ms);
    // The first of the six entries is the prompt "please choose", which leaves five real
    // categories.
    EXPECT_EQ(viewModel.feedbackTypes(),
              QStringList({QStringLiteral("请选择"), QStringLiteral("打印问题"), QStringLiteral("设备故障"),
                           QStringLiteral("计费问题"), QStringLiteral("功能建议"), QStringLiteral("其他")}));

    QSignalSpy loading(&viewModel, &FeedbackViewViewModel::IsLoadingChanged);
    auto run = viewModel.submit()->executeAsync();
    EXPECT_FALSE(viewModel.submit()->canExecute()) << "a second press waits for the first";
    EXPECT_TRUE(QCoro::waitFor(std::move(run)));
    EXPECT_FALSE(viewModel.isLoading());
    // No change was signalled at all, so the busy state did not flicker on and off between the two
    // checks either.
    EXPECT_EQ(loading.count(), 0);
    EXPECT_TRUE(viewModel.submit()->canExecute());
}

TEST(ModifyPasswordDialogViewModel, OkNeedsBothPasswordsWhateverTheirLength) {
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        bool enabled;
    };
    // "123456" is the initial password of a new account: it must be able to change it.
    for (const Case& c :
         {Case{"", "", false}, Case{"", "x", false}, Case{"123456", "", false}, Case{"123456", "x", true},
          Case{"1", "2", true}, Case{"123456789", "x", true}, Case{"密", "新", true}}) {
        // A fresh view model for each case, so no password or signal count carries over from the
        // one before.
        ModifyPasswordDialogViewModel viewModel(10ms);
        QSignalSpy changed(viewModel.ok(), &Pelmo::Mvvm::AsyncCommand::canExecuteChanged);
        // The old password alone must not enable the command; with "123456" and "x" the rule turns
        // true at the second setter.
        viewModel.setOldPassword(QString::fromUtf8(c.oldPassword));
        viewModel.setNewPassword(QString::fromUtf8(c.newPassword));
        EXPECT_EQ(viewModel.ok()->canExecute(), c.enabled) << c.oldPassword << " / " << c.newPassword;
        // Counts changes of the rule, not calls of the setters: "123456" with "x" goes from false
        // to true once, while "123456" with "" stays false and signals nothing.
        EXPECT_EQ(changed.count(), c.enabled ? 1 : 0) << "the view hears of every change of the rule";
    }
}

TEST(ModifyPasswordDialogViewModel, OkShowsTheBusyStateThenClosesWithTrue) {
    LogCapture log;
    ModifyPasswordDialogViewModel viewModel(50ms);
    viewModel.setOldPassword(QStringLiteral("123456789"));
    viewModel.setNewPassword(QStringLiteral("secret-new"));
    QSignalSpy closed(&viewModel, &ModifyPasswordDialogViewModel::RequestClose);

    // Returns at the first suspension. The event loop has not run since, so the 50 ms timer cannot
    // fire before the checks below, however slow the machine is.
    auto run = viewModel.ok()->executeAsync();
    EXPECT_TRUE(viewModel.isLoading());
    EXPECT_FALSE(viewModel.ok()->canExecute()) << "the running command refuses a second press";
    EXPECT_EQ(closed.count(), 0) << "the dialog stays open during the wait";

    EXPECT_TRUE(QCoro::waitFor(std::move(run)));
    ASSERT_EQ(closed.count(), 1);
    // The signal carries the view model that wants to close, then the dialog's result.
    EXPECT_EQ(closed.front().at(0).value<QObject*>(), &viewModel);
    EXPECT_EQ(closed.front().at(1), QVariant(true));
    EXPECT_FALSE(viewModel.isLoading());
    EXPECT_EQ(log.text(), "") << "a change that works logs nothing, the passwords least of all";
}

TEST(ModifyPasswordDialogViewModel, AFailedChangeLogsItsErrorWithoutThePasswords) {
    LogCapture log;
    ModifyPasswordDialogViewModel viewModel([]() -> QCoro::Task<> {
        throw std::runtime_error("the wait broke");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and appears where the task is awaited, not at the call.
        co_return;
    });
    viewModel.setOldPassword(QStringLiteral("old-secret-1"));
    viewModel.setNewPassword(QStringLiteral("new-secret-2"));
    QSignalSpy closed(&viewModel, &ModifyPasswordDialogViewModel::RequestClose);

    EXPECT_TRUE(QCoro::waitFor(viewModel.ok()->executeAsync())) << "the error stays inside the command";

    // The expected text holds the exception's type as well as its message, each part in its place.
    EXPECT_TRUE(log.contains("[error] Error while try change password\nstd::runtime_error: the wait broke\n"))
        << log.text();
    EXPECT_FALSE(log.contains("old-secret-1"));
    EXPECT_FALSE(log.contains("new-secret-2"));
    EXPECT_TRUE(closed.isEmpty()) << "a failed change leaves the dialog open";
    EXPECT_FALSE(viewModel.isLoading());
    EXPECT_TRUE(viewModel.ok()->canExecute()) << "the user can try again";
}

TEST(ModifyPasswordDialogViewModel, CloseRaisesRequestCloseWithoutAResult) {
    ModifyPasswordDialogViewModel viewModel;
    QSignalSpy closed(&viewModel, &ModifyPasswordDialogViewModel::RequestClose);
    viewModel.Close();
    ASSERT_EQ(closed.count(), 1);
    // An invalid QVariant means "no result", which a listener can tell from the true sent after a
    // successful change.
    EXPECT_FALSE(closed.front().at(1).isValid());
}

TEST(ModifyPasswordDialogViewModel, ADialogClosedDuringTheWaitEndsQuietly) {
    LogCapture log;
    bool waitEnded = false;
    // Created with new because the test destroys it in the middle of the wait.
    auto* viewModel = new ModifyPasswordDialogViewModel([&waitEnded]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(20ms);
        waitEnded = true;
    });
    viewModel->setOldPassword(QStringLiteral("123456"));
    viewModel->setNewPassword(QStringLiteral("x"));
    // Called directly instead of through ok(), so the test itself holds the task that outlives the
    // view model.
    auto run = viewModel->TryChange();
    ASSERT_TRUE(viewModel->isLoading()) << "the wait is under way";
    delete viewModel;

    // Resuming on the destroyed view model would crash here (or fail under the sanitizers).
    QCoro::waitFor(std::move(run));
    // Shows that the wait really ran to its end after the deletion; otherwise the quiet log would
    // prove nothing.
    EXPECT_TRUE(waitEnded);
    EXPECT_EQ(log.text(), "") << "nothing failed, so nothing is logged";
}

} // namespace
