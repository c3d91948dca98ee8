/*
 * Runs the main view model's sign-in against a scripted dialog host and checks what follows from
 * the answer. A request enters through ShowLogin, ShowLoginAsync or a "MustLogin" bus message and
 * opens a dialog; a boolean true marks the user as signed in, opens the password dialog when the
 * stored login result asks for it, and ends in one connect. A request that named "PendingFile"
 * also gets a refresh text sent on the topic of that name. Tests that expect a sign-in store the
 * login result before the dialog is answered, because the view model reads it from the shared
 * sign-in state.
 */
#include "app/ViewModels/MainViewModelFixture.h"

#include "Dialogs/CustomDemoDialogViewModel.h"
#include "Mvvm/DialogOptions.h"
#include "ViewModels/ModifyPasswordDialogViewModel.h"

#include <gmock/gmock.h>

#include <QPointer>

#include <string>
#include <vector>

using Pelmo::Dialogs::CustomDemoDialogViewModel;
using Pelmo::Mvvm::DialogOptions;
using Pelmo::ViewModels::MainViewModel;
using Pelmo::ViewModels::ModifyPasswordDialogViewModel;
using ::testing::IsEmpty;

namespace {

const QString kChangePasswordTitle = QStringLiteral("请修改初始密码");

// Only a sign-in dialog's own dismissals: centred, not full-screen, no close button, no
// closing by a click outside.
void expectBlocking(const DialogOptions& options) {
    EXPECT_TRUE(options.centred);
    EXPECT_FALSE(options.fullScreen);
    EXPECT_FALSE(options.showCloseButton);
    EXPECT_FALSE(options.closeOnClickOutside);
}

class SignIn : public MainViewModelFixture {
protected:
    void SetUp() override {
        MainViewModelFixture::SetUp();
        // The page name serves as the topic here, so refreshTexts records exactly what a listener
        // for the pending-jobs page would receive.
        refreshes = bus.subscribe<QString>(QStringLiteral("PendingFile"),
                                           [this](const QString& text) { refreshTexts.append(text); });
    }

    // Fills the shared sign-in state by hand, ahead of the dialog's answer. resetPwd has three
    // states, and the default nullopt stands for a result that carries no flag at all.
    void storeLoginResult(std::optional<bool> resetPwd = std::nullopt) {
        Pelmo::Models::MorvaClientLoginResultVo result;
        result.userId = 42;
        result.resetPwd = resetPwd;
        signInState->loginResult = result;
    }

    QStringList refreshTexts;
    // Declared after refreshTexts and therefore destroyed before it, because the subscribed
    // handler appends to that list.
    Pelmo::Mvvm::MessageBus::Subscription refreshes;
};

TEST_F(SignIn, SuccessFillsTheRequestDataOpensTheBlockingDialogAndConnectsOnce) {
    network->setInterfaces({iface("en0", true, {"192.168.1.5"}), iface("en1", true, {"10.0.0.7"})});
    storeLoginResult();
    dialogs.answerImmediately(QVariant(true));
    QSignalSpy loginChanged(vm.get(), &MainViewModel::IsLoginChanged);

    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("")));

    EXPECT_EQ(signInState->desktopIp, QStringLiteral("192.168.1.5"));
    EXPECT_EQ(signInState->os, QStringLiteral("Linux Test OS Unix 6.1"));
    ASSERT_EQ(dialogs.requests().size(), 1);
    const auto& request = dialogs.requests().front();
    EXPECT_EQ(request.title, kSignInTitle);
    expectBlocking(request.options);
    // The cast gives null for a view model of another type. It has to run before flushDeletes,
    // because the tracked pointer turns null on deletion and would then fail this check too.
    EXPECT_NE(qobject_cast<CustomDemoDialogViewModel*>(request.viewModel.data()), nullptr);
    EXPECT_TRUE(vm->isLogin());
    EXPECT_EQ(loginChanged.count(), 1);
    EXPECT_EQ(connects->count(), 1);
    EXPECT_THAT(refreshTexts, IsEmpty());
    EXPECT_FALSE(vm->isSigningIn());

    // The dialog's view model is released once the overlay is done with it.
    flushDeletes();
    EXPECT_TRUE(request.viewModel.isNull());
}

struct DialogOutcome {
    std::string name;
    // nullopt is a dialog that closed without a result, while an invalid QVariant is a result that
    // holds no value. Both must count as not signed in.
    std::optional<QVariant> result;
    bool signedIn;
};

void PrintTo(const DialogOutcome& c, std::ostream* os) {
    *os << c.name;
}

class SignInOutcome : public SignIn, public ::testing::WithParamInterface<DialogOutcome> {};

TEST_P(SignInOutcome, OnlyABooleanTrueSignsIn) {
    storeLoginResult();
    // Signed in before, so a failed repeat must also take the state back.
    dialogs.answerImmediately(QVariant(true));
    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("")));
    // Drops the connect of the first sign-in, so the count below belongs to the repeat alone.
    connects->clear();

    dialogs.answerImmediately(GetParam().result);
    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("PendingFile")));

    EXPECT_EQ(vm->isLogin(), GetParam().signedIn);
    EXPECT_EQ(connects->count(), GetParam().signedIn ? 1 : 0);
    // refreshTexts needs no clearing after the first sign-in, because that one was requested with
    // an empty page name and sends no refresh.
    EXPECT_EQ(refreshTexts.size(), GetParam().signedIn ? 1 : 0);
}

// The text "true" and the number 1 both turn into true under QVariant::toBool, so these two rows
// fail if the answer is converted without first checking that it holds a bool.
INSTANTIATE_TEST_SUITE_P(Results, SignInOutcome,
                         ::testing::Values(DialogOutcome{"True", QVariant(true), true},
                                           DialogOutcome{"False", QVariant(false), false},
                                           DialogOutcome{"NoResult", std::nullopt, false},
                                           DialogOutcome{"InvalidVariant", QVariant(), false},
                                           DialogOutcome{"TextTrue", QVariant(QStringLiteral("true")), false},
                                           DialogOutcome{"NumberOne", QVariant(1), false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SignIn, WithoutADialogHostTheSignInCountsAsNotDone) {
    // With no host there is nobody to answer, so the awaited call must finish by itself; if it
    // kept waiting for a result, waitFor would not return.
    vm->setDialogHost(nullptr);
    storeLoginResult();

    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("")));

    EXPECT_FALSE(vm->isLogin());
    EXPECT_EQ(connects->count(), 0);
    EXPECT_FALSE(vm->isSigningIn());
}

struct ResetCase {
    std::string name;
    std::optional<bool> resetPwd;
    bool asksForNewPassword;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordReset : public SignIn, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(PasswordReset, ChangePasswordDialogOnlyWhenTheServiceAsks) {
    storeLoginResult(GetParam().resetPwd);
    dialogs.answerImmediately(QVariant(true));

    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("")));

    // The sign-in dialog is request 0, so a password dialog brings the count to 2 and sits at
    // index 1. ASSERT ends the test on a wrong count before at(1) can go out of range.
    ASSERT_EQ(dialogs.requests().size(), GetParam().asksForNewPassword ? 2 : 1);
    if (GetParam().asksForNewPassword) {
        const auto& request = dialogs.requests().at(1);
        EXPECT_EQ(request.title, kChangePasswordTitle);
        expectBlocking(request.options);
        EXPECT_NE(qobject_cast<ModifyPasswordDialogViewModel*>(request.viewModel.data()), nullptr);
    }
    EXPECT_TRUE(vm->isLogin());
    EXPECT_EQ(connects->count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Flags, PasswordReset,
                         ::testing::Values(ResetCase{"Absent", std::nullopt, false},
                                           ResetCase{"False", false, false}, ResetCase{"True", true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SignIn, PasswordChangeResultIsIgnoredAndTheLinksOpenAfterIt) {
    storeLoginResult(true);
    // Started without waiting, unlike the tests that use waitFor, so the test can answer the two
    // dialogs one at a time and look at the state in between. The processEvents call after each
    // answer lets the suspended sign-in continue.
    vm->ShowLogin(QStringLiteral(""));
    ASSERT_EQ(dialogs.openCount(), 1);
    dialogs.close(QVariant(true));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.requests().size(), 2);
    EXPECT_EQ(connects->count(), 0) << "the links wait for the password dialog";

    // A refused password change neither takes the sign-in back nor holds up the connect, which
    // goes from 0 to 1 only after this second dialog closes.
    dialogs.close(QVariant(false));
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm->isLogin());
    EXPECT_EQ(connects->count(), 1);
}

struct RefreshCase {
    std::string name;
    QString page;
    bool refreshes;
};

void PrintTo(const RefreshCase& c, std::ostream* os) {
    *os << c.name;
}

class RefreshAfterLogin : public SignIn, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshAfterLogin, OnlyThePendingJobsPageIsAskedToReload) {
    storeLoginResult();
    dialogs.answerImmediately(QVariant(true));

    // The first argument of send is the message and the second is the topic, so here the page name
    // travels as the text of a "MustLogin" message.
    bus.send<QString>(GetParam().page, QStringLiteral("MustLogin"));
    QCoreApplication::processEvents();

    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(refreshTexts, GetParam().refreshes ? QStringList{"RefreshAfterLogin"} : QStringList{});
}

// The comparison is exact and case-sensitive: "PendingFile" yields one refresh text, "pendingfile"
// yields none. Each row still opens the sign-in dialog; only the reload depends on the page.
INSTANTIATE_TEST_SUITE_P(Pages, RefreshAfterLogin,
                         ::testing::Values(RefreshCase{"PendingFile", "PendingFile", true},
                                           RefreshCase{"MyDevice", "MyDevice", false},
                                           RefreshCase{"Menu", "menu", false},
                                           RefreshCase{"FirstLoad", "", false},
                                           RefreshCase{"OtherCase", "pendingfile", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SignIn, ASecondRequestWhileTheDialogIsOpenJoinsIt) {
    storeLoginResult();
    vm->ShowLogin(QStringLiteral("MyDevice"));
    ASSERT_TRUE(vm->isSigningIn());

    // Neither this request nor the next may open a dialog. The one opened for "MyDevice" serves
    // all three, yet "PendingFile" must be remembered, since the page that opened the dialog would
    // not cause a reload.
    bus.send<QString>(QStringLiteral("PendingFile"), QStringLiteral("MustLogin"));
    vm->ShowLogin(QStringLiteral("menu"));
    EXPECT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.openCount(), 1);

    dialogs.close(QVariant(true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm->isLogin());
    EXPECT_EQ(connects->count(), 1);
    EXPECT_EQ(refreshTexts, QStringList{"RefreshAfterLogin"})
        << "the absorbed pending-jobs request still reloads";
    EXPECT_FALSE(vm->isSigningIn());

    // Once that sign-in is over, the next request opens a dialog of its own, and the earlier
    // absorbed request does not carry over.
    dialogs.answerImmediately(QVariant(true));
    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("MyDevice")));
    EXPECT_EQ(dialogs.requests().size(), 2);
    EXPECT_EQ(connects->count(), 2);
    // Still the one text from the first round: the second sign-in was asked for by "MyDevice" and
    // adds a connect but no refresh.
    EXPECT_EQ(refreshTexts.size(), 1);
}

TEST_F(SignIn, ARefusedDialogReleasesTheGuard) {
    // No login result is stored here, as the dialog is refused. The page name matters, because a
    // remembered "PendingFile" would show up as a refresh after the later sign-in for "MyDevice".
    vm->ShowLogin(QStringLiteral("PendingFile"));
    dialogs.close(QVariant(false));
    QCoreApplication::processEvents();
    EXPECT_FALSE(vm->isSigningIn());
    EXPECT_THAT(refreshTexts, IsEmpty());

    storeLoginResult();
    dialogs.answerImmediately(QVariant(true));
    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("MyDevice")));
    EXPECT_EQ(dialogs.requests().size(), 2);
    EXPECT_THAT(refreshTexts, IsEmpty()) << "the refused pending-jobs request does not carry over";
}

TEST_F(SignIn, ViewModelDestroyedWhileTheDialogIsOpen) {
    storeLoginResult(true);
    vm->ShowLogin(QStringLiteral("PendingFile"));
    ASSERT_EQ(dialogs.openCount(), 1);
    // The view model goes away while its sign-in is still suspended on the open dialog. With
    // resetPwd true and "PendingFile" as the page, a continuation that carried on regardless would
    // show up as a second dialog request or a refresh text.
    connects.reset();
    vm.reset();

    dialogs.close(QVariant(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.requests().size(), 1) << "no password dialog for a view model that is gone";
    EXPECT_THAT(refreshTexts, IsEmpty());
}

} // namespace
