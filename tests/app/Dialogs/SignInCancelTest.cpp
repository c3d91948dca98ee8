/*
 * Cancels the sign-in dialog at each step of the phone and WeChat ways and checks that nothing of
 * the abandoned attempt remains. A table pairs each step with a function that brings a fresh
 * dialog there and, where a call is then under way, with the route of that call. The loop restores
 * the earlier sign-in, reaches the step, cancels, waits until the dialog is idle and compares the
 * state with what it was before.
 */
#include "app/Dialogs/WechatDialogFixture.h"

#include <QCoroTask>

#include <functional>
#include <optional>

using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;

namespace {

const QString kAccountSigningInAtOnce = QStringLiteral("13800138000");
const QString kAccountChoosingACompany = QStringLiteral("13900139000");
const QString kDemoAccountPassword = QStringLiteral("123456");

// A sign-in dialog opened while an earlier sign-in is in force (a page asked for a new one):
// whatever step the user cancels at, the pages must go on with that earlier sign-in only.
class SignInCancel : public WechatDialogFixture {
protected:
    // The token differs from the sandbox's own, so a sign-in that slipped through would be
    // visible.
    static Pelmo::Models::MorvaClientLoginResultVo earlierSignIn() {
        Pelmo::Models::MorvaClientLoginResultVo earlier;
        earlier.userId = 1;
        earlier.token = QStringLiteral("tok-earlier");
        return earlier;
    }

    std::size_t requestsTo(Route route) const {
        std::size_t count = 0;
        for (const auto& request : sandbox.requests())
            count += request.path.ends_with(Pelmo::Sandbox::routeInfo(route).path) ? 1 : 0;
        return count;
    }

    void typeAccount(Dialog& dialog, const QString& account) {
        dialog.setAccount(account);
        dialog.setPassword(kDemoAccountPassword);
    }

    void showPhoneCompanies(Dialog& dialog) {
        typeAccount(dialog, kAccountChoosingACompany);
        ASSERT_TRUE(QCoro::waitFor(dialog.ok()->executeAsync()));
        ASSERT_TRUE(dialog.showCompanyListBox());
    }

    void showScanCompanies(Dialog& dialog) {
        // Makes the scan reply with a company list instead of a finished sign-in.
        sandbox.setScenario(Route::LoginScan, Scenario::Companies);
        // The service takes each code once.
        dialog.CheckForWechatLoginCallback(
            callback(QStringLiteral("code-list-%1").arg(++scans), openQrPage(dialog)));
        ASSERT_TRUE(waitUntilIdle(dialog));
        ASSERT_TRUE(dialog.showCompanyListBox());
    }

    // Not reset between steps, so no code is sent twice: the table uses "code-run-1", then
    // "code-list-2" and "code-list-3".
    int scans = 0;
};

} // namespace

TEST_F(SignInCancel, CancelAtAnyStepOfEitherRoadLeavesOnlyTheEarlierSignIn) {
    struct Step {
        const char* name;
        std::function<void(Dialog&)> reach;
        std::optional<Route> answeredAfterCancel; // the call under way when the user cancels
    };
    const Step steps[] = {
        {"phone: typed", [this](Dialog& d) { typeAccount(d, kAccountSigningInAtOnce); }, {}},
        {"phone: sign-in call under way",
         [this](Dialog& d) {
             // The command is started but not awaited, so the cancel comes while the call is open.
             typeAccount(d, kAccountSigningInAtOnce);
             d.ok()->execute();
         },
         Route::Login},
        {"phone: companies listed", [this](Dialog& d) { showPhoneCompanies(d); }, {}},
        {"phone: company call under way",
         [this](Dialog& d) {
             showPhoneCompanies(d);
             d.setSelectedCompanyName(QStringLiteral("乙公司"));
             d.confirmLogin()->execute();
         },
         Route::LoginChoose},
        {"wechat: QR page open", [this](Dialog& d) { openQrPage(d); }, {}},
        {"wechat: scan call under way",
         [this](Dialog& d) {
             d.CheckForWechatLoginCallback(
                 callback(QStringLiteral("code-run-%1").arg(++scans), openQrPage(d)));
         },
         Route::LoginScan},
        {"wechat: companies listed", [this](Dialog& d) { showScanCompanies(d); }, {}},
        {"wechat: company call under way",
         [this](Dialog& d) {
             showScanCompanies(d);
             d.setSelectedCompanyName(QStringLiteral("乙公司"));
             d.confirmLogin()->execute();
         },
         Route::LoginScanChoose},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        sandbox.resetScenarios();
        sandbox.clearRequests();
        toasts.clear();
        // Each step begins with the earlier sign-in in force again, whatever the step before it
        // did.
        signInState->loginResult = earlierSignIn();
        vm = makeDialog();
        QSignalSpy closes(vm.get(), &Dialog::RequestClose);

        step.reach(*vm);
        // A failed assertion inside a helper leaves only that helper. Without this check the loop
        // would cancel at a step that was never reached.
        ASSERT_FALSE(HasFatalFailure());
        vm->cancelCommand()->execute();
        // Waits for calls still open at the cancel, so a late reply has had its chance to do
        // damage before the checks.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !vm->isLoading() && !vm->ok()->isRunning() && !vm->confirmLogin()->isRunning(); },
            10000));
        if (step.answeredAfterCancel) {
            EXPECT_EQ(requestsTo(*step.answeredAfterCancel), 1u) << "the call was under way";
        }

        // The one close request is the cancel itself; a reply arriving later must not add a
        // second.
        ASSERT_EQ(closes.size(), 1);
        EXPECT_EQ(closes.front().at(1), QVariant(false));
        ASSERT_TRUE(signInState->loginResult);
        EXPECT_EQ(signInState->loginResult->token, QStringLiteral("tok-earlier"));
        EXPECT_EQ(signInState->loginResult->userId, 1);
        EXPECT_TRUE(toasts.shown().isEmpty());
        EXPECT_FALSE(ConfigStoreTestHome::read(home.settingsFile())) << "no account saved";
    }
}
