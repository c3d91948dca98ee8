/*
 * Checks the commands of two view models whose simulated work is a wait, with its length passed to
 * the constructor. Feedback submission runs without showing a busy state, while the password
 * dialog enables OK by a length rule, shows itself busy during the wait and then asks to be
 * closed. The tests start a command, look at the state while it is suspended, and then run the
 * task to its end with QCoro::waitFor.
 */
#include "LogCapture.h"

#include "ViewModels/FeedbackViewViewModel.h"
#include "ViewModels/ModifyPasswordDialogViewModel.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QSignalSpy>

#include <chrono>

using namespace std::chrono_literals;
using Pelmo::ViewModels::FeedbackViewViewModel;
using Pelmo::ViewModels::ModifyPasswordDialogViewModel;

namespace {

TEST(FeedbackViewViewModel, OffersTheSixCategoriesAndSubmitsNothing) {
    FeedbackViewViewModel viewModel(10ms);
    EXPECT_EQ(viewModel.feedbackTypes(),
              QStringList({QStringLiteral("请选择"), QStringLiteral("打印问题"), QStringLiteral("设备故障"),
                           QStringLiteral("计费问题"), QStringLiteral("功能建议"), QStringLiteral("其他")}));

    QSignalSpy loading(&viewModel, &FeedbackViewViewModel::IsLoadingChanged);
    auto run = viewModel.submit()->executeAsync();
    // The refusal comes from the running command itself, since isLoading never changes here.
    EXPECT_FALSE(viewModel.submit()->canExecute()) << "a second press waits for the first";
    EXPECT_TRUE(QCoro::waitFor(std::move(run)));
    EXPECT_FALSE(viewModel.isLoading());
    EXPECT_EQ(loading.count(), 0);
    EXPECT_TRUE(viewModel.submit()->canExecute());
}

TEST(ModifyPasswordDialogViewModel, OkNeedsAnOldPasswordOfMoreThanEightCharactersAndANewOne) {
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        bool enabled;
    };
    // Eight characters are too few and nine are enough. The last row has nine Chinese characters,
    // so the rule is not bound to ASCII.
    for (const Case& c : {Case{"", "", false}, Case{"12345678", "x", false}, Case{"123456789", "x", true},
                          Case{"123456789", "", false}, Case{"密码密码密码密码密", "新", true}}) {
        ModifyPasswordDialogViewModel viewModel(10ms);
        // Created before the setters, so it sees each change. In an enabled row the old password
        // alone changes nothing and the new one turns the command on, which makes one signal; in
        // the other rows the answer stays false and no signal comes.
        QSignalSpy changed(viewModel.ok(), &Pelmo::Mvvm::AsyncCommand::canExecuteChanged);
        viewModel.setOldPassword(QString::fromUtf8(c.oldPassword));
        viewModel.setNewPassword(QString::fromUtf8(c.newPassword));
        EXPECT_EQ(viewModel.ok()->canExecute(), c.enabled) << c.oldPassword << " / " << c.newPassword;
        EXPECT_EQ(changed.count(), c.enabled ? 1 : 0) << "the view hears of every change of the rule";
    }
}

TEST(ModifyPasswordDialogViewModel, OkShowsTheBusyStateThenClosesWithTrue) {
    LogCapture log;
    ModifyPasswordDialogViewModel viewModel(50ms);
    viewModel.setOldPassword(QStringLiteral("123456789"));
    viewModel.setNewPassword(QStringLiteral("secret-new"));
    QSignalSpy closed(&viewModel, &ModifyPasswordDialogViewModel::RequestClose);

    // Runs up to the wait and returns, so the busy state can be checked before the event loop runs
    // again.
    auto run = viewModel.ok()->executeAsync();
    EXPECT_TRUE(viewModel.isLoading());
    EXPECT_FALSE(viewModel.ok()->canExecute()) << "the running command refuses a second press";
    EXPECT_EQ(closed.count(), 0) << "the dialog stays open during the wait";

    EXPECT_TRUE(QCoro::waitFor(std::move(run)));
    ASSERT_EQ(closed.count(), 1);
    // RequestClose carries the sender first and the result second.
    EXPECT_EQ(closed.front().at(0).value<QObject*>(), &viewModel);
    EXPECT_EQ(closed.front().at(1), QVariant(true));
    EXPECT_FALSE(viewModel.isLoading());
    // Neither password may show up in the log.
    EXPECT_FALSE(log.contains("secret-new"));
    EXPECT_FALSE(log.contains("123456789"));
}

TEST(ModifyPasswordDialogViewModel, CloseRaisesRequestCloseWithoutAResult) {
    ModifyPasswordDialogViewModel viewModel;
    QSignalSpy closed(&viewModel, &ModifyPasswordDialogViewModel::RequestClose);
    viewModel.Close();
    ASSERT_EQ(closed.count(), 1);
    // An invalid QVariant means closed without a result, which differs from the true that OK
    // sends.
    EXPECT_FALSE(closed.front().at(1).isValid());
}

TEST(ModifyPasswordDialogViewModel, ADialogClosedDuringTheWaitEndsQuietly) {
    auto* viewModel = new ModifyPasswordDialogViewModel(20ms);
    viewModel->setOldPassword(QStringLiteral("123456789"));
    // The task is held apart from the view model and can be awaited after the delete. When the
    // coroutine resumes, its object is gone, so code after the wait must not touch members without
    // checking first.
    viewModel->setNewPassword(QStringLiteral("x"));
    auto run = viewModel->TryChange();
    delete viewModel;
    QCoro::waitFor(std::move(run));
}

} // namespace
