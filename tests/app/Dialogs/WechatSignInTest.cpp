/*
 * Follows a WeChat sign-in from the button press to the handling of the service's reply. Each test
 * opens the QR page to obtain a state, passes a callback text directly to the dialog and picks the
 * reply by setting a sandbox scenario before the call. Results are read from several sides: the
 * dialog's properties, the RequestClose signal, the toasts, the log, the settings file and the
 * bodies the sandbox received. An accepted callback leaves the dialog loading, so waitUntilIdle
 * has to come before any check of the outcome.
 */
#include "app/Dialogs/WechatDialogFixture.h"

#include "Platform/SystemInfo.h"

#include <QRegularExpression>

using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;

namespace {

class WechatSignIn : public WechatDialogFixture {};

} // namespace

TEST_F(WechatSignIn, OpenBrowserOpensTheExactQrAddressWithAFreshStateEachTime) {
    // Two presses give one signal: the first turns the flag off and the second finds it off
    // already.
    QSignalSpy enable(vm.get(), &Dialog::EnableWechatLoginChanged);
    EXPECT_TRUE(vm->enableWechatLogin());
    EXPECT_TRUE(vm->openWechatLoginPage()->canExecute());
    EXPECT_FALSE(vm->isClipboardWatchActive());

    const QString first = openQrPage(*vm);
    const QString second = openQrPage(*vm);

    EXPECT_FALSE(vm->enableWechatLogin());
    EXPECT_EQ(enable.size(), 1);
    EXPECT_TRUE(vm->isClipboardWatchActive());
    EXPECT_TRUE(pipe->isListening());
    // The URL scheme is registered on every press, not once per dialog.
    EXPECT_EQ(registrations, 2);
    ASSERT_EQ(browser->opened().size(), 2);
    // Anchoring makes the pattern cover the whole address, so an extra or reordered parameter
    // fails. The state is 32 lower-case hex digits, a UUID without its hyphens.
    const QRegularExpression address(QRegularExpression::anchoredPattern(
        QStringLiteral("https://open\\.example\\.test/connect/qrconnect\\?appid=wx0123456789abcdef"
                       "&redirect_uri=https%3A%2F%2Fsvc\\.example\\.test%2Fwx-ok\\.html"
                       "&response_type=code&scope=snsapi_login&state=([0-9a-f]{32})#wechat_redirect")));
    for (const QUrl& opened : browser->opened()) {
        // The encoded form is compared because the pattern spells the redirect address with %3A
        // and %2F.
        const auto match = address.match(opened.toString(QUrl::FullyEncoded));
        ASSERT_TRUE(match.hasMatch()) << opened.toString(QUrl::FullyEncoded).toStdString();
        const QString state = match.captured(1);
        // Without hyphens the groups of 8 and 4 digits fill positions 0 to 11, so the version
        // digit stands at 12 and the variant digit, one of 8, 9, a or b, at 16.
        EXPECT_EQ(state.at(12), QLatin1Char('4')); // a version-4 UUID
        EXPECT_TRUE(QStringLiteral("89ab").contains(state.at(16)));
    }
    EXPECT_NE(first, second);

    // Only the newest state is accepted.
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("old"), first));
    EXPECT_FALSE(vm->isLoading());
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("new"), second));
    // The flag is up as soon as the call returns, so a refused callback can be told from an
    // accepted one without waiting.
    EXPECT_TRUE(vm->isLoading());
    ASSERT_TRUE(waitUntilIdle(*vm));
    ASSERT_EQ(scanBodies().size(), 1u);
    EXPECT_EQ(scanBodies()[0]["code"], "new");
}

TEST_F(WechatSignIn, OnlyAWellFormedCallbackWithTheStateIsAcceptedAndOnlyThePrefixIsLogged) {
    // An empty log marks texts dropped before the prefix is logged; the others log only what
    // precedes the first question mark, with a line break written as \n so that it cannot start a
    // new entry. Codes are form-decoded: "+%20" becomes two spaces and counts as blank, while
    // "A%2B1+x" becomes "A+1 x". A code given twice is joined with a comma, but a state given
    // twice is refused.
    const struct {
        const char* name;
        QString text;                    // %S stands for the expected state
        std::optional<std::string> code; // the code sent, when accepted
        std::string log;                 // the whole log of the check
    } cases[] = {
        {"other text", "hello", std::nullopt, ""},
        {"leading space", " pelmo://login?code=A&state=%S", std::nullopt, ""},
        {"empty code", "pelmo://login?code=&state=%S", std::nullopt,
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"blank code", "pelmo://login?code=+%20&state=%S", std::nullopt,
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"no state", "pelmo://login?code=A", std::nullopt,
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"other state", "pelmo://login?code=A&state=0123", std::nullopt,
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"state twice", "pelmo://login?code=A&state=%S&state=%S", std::nullopt,
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"not a URL", "pelmo://login:99999999?code=A&state=%S", std::nullopt,
         "[info] CheckForWechatLoginCallback -- pelmo://login:99999999\n"},
        {"forged log line", "pelmo://login\n[INF] forged?code=A&state=%S", std::nullopt,
         "[info] CheckForWechatLoginCallback -- pelmo://login\\n[INF] forged\n"},
        {"plain", "pelmo://login?code=A1&state=%S", "A1",
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"escapes", "pelmo://login?code=A%2B1+x&state=%S", "A+1 x",
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"repeated code", "pelmo://login?code=a&code=b&state=%S", "a,b",
         "[info] CheckForWechatLoginCallback -- pelmo://login\n"},
        {"fragment", "pelmo://login/?state=%S&code=F#frag", "F",
         "[info] CheckForWechatLoginCallback -- pelmo://login/\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.clearRequests();
        // A new dialog for each row, since an accepted callback changes the mode and stops the
        // clipboard watch.
        vm = makeDialog();
        QSignalSpy closes(vm.get(), &Dialog::RequestClose);
        const QString state = openQrPage(*vm);
        // Cleared after the page was opened, so that the log holds nothing but the entries of the
        // check.
        home.clearLog();

        QString text = c.text;
        // Works on a copy, as the rows are const, and replaces every %S, which gives the "state
        // twice" row two correct states.
        vm->CheckForWechatLoginCallback(text.replace(QStringLiteral("%S"), state));
        EXPECT_EQ(home.log(), c.log);
        EXPECT_EQ(vm->isLoading(), c.code.has_value());
        // A refused text leaves the watch running, so the right callback can still arrive later.
        EXPECT_EQ(vm->isClipboardWatchActive(), !c.code);
        EXPECT_EQ(vm->wechatLogin(), c.code.has_value());
        ASSERT_TRUE(waitUntilIdle(*vm));
        const auto bodies = scanBodies();
        // Stops the test on a mismatch, because the checks below index the first body.
        ASSERT_EQ(bodies.size(), c.code ? 1u : 0u);
        if (c.code) {
            EXPECT_EQ(bodies[0]["code"], *c.code);
            EXPECT_EQ(bodies[0]["state"], state.toStdString());
            EXPECT_EQ(closes.size(), 1);
        }
    }

    // Unbounded text from another program is not even looked at.
    vm = makeDialog();
    const QString state = openQrPage(*vm);
    home.clearLog();
    // The callback alone would be accepted, and the added characters take it past the limit. The
    // empty log shows that the length is checked before anything else: a mere state mismatch would
    // still have logged the prefix.
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("A"), state) +
                                    QString(Dialog::kMaxCallbackLength, 'x'));
    EXPECT_EQ(home.log(), "");
    EXPECT_FALSE(vm->isLoading());
}

TEST_F(WechatSignIn, DirectSuccessStoresTheResultAndClosesWithoutSavingAnAccount) {
    const QString state = openQrPage(*vm);
    QSignalSpy closes(vm.get(), &Dialog::RequestClose);
    // Account and password are filled in so that the missing settings file below means something:
    // a WeChat sign-in does not save them even when they are there.
    vm->setAccount(QStringLiteral("13800138000"));
    vm->setPassword(QStringLiteral("123456"));
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("code-1"), state));
    EXPECT_FALSE(vm->isClipboardWatchActive());
    EXPECT_TRUE(vm->isLoading());
    ASSERT_TRUE(waitUntilIdle(*vm));

    ASSERT_EQ(closes.size(), 1);
    // The second signal argument is the dialog's result, and true stands for a completed sign-in.
    EXPECT_EQ(closes.at(0).at(1), QVariant(true));
    ASSERT_TRUE(signInState->loginResult);
    EXPECT_FALSE(signInState->loginResult->token.isEmpty());
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_FALSE(ConfigStoreTestHome::read(home.settingsFile()));

    const auto bodies = scanBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["code"], "code-1");
    EXPECT_EQ(bodies[0]["state"], state.toStdString());
    EXPECT_EQ(bodies[0]["computerName"], Pelmo::Platform::SystemInfo::machineName().toStdString());
    EXPECT_EQ(bodies[0]["os"], "Linux test");
    EXPECT_EQ(bodies[0]["ip"], "127.0.0.1");
}

TEST_F(WechatSignIn, CompanyChoiceKeepsTheDialogOpenAndContinuesWithTheScanToken) {
    // This reply makes the scan only the first half of the sign-in: it carries companies and a
    // token that the second call has to send back.
    sandbox.setScenario(Route::LoginScan, Scenario::Companies);
    QSignalSpy closes(vm.get(), &Dialog::RequestClose);
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("code-c"), openQrPage(*vm)));
    ASSERT_TRUE(waitUntilIdle(*vm));

    EXPECT_TRUE(closes.isEmpty());
    EXPECT_TRUE(vm->showCompanyListBox());
    ASSERT_EQ(vm->items().size(), 2);
    // The scan's result stays in the dialog: nobody is signed in until a company is chosen.
    EXPECT_FALSE(signInState->loginResult);

    const QString chosen = vm->items().at(1);
    vm->setSelectedCompanyName(chosen);
    // Unlike a callback, the command returns a task, so the test waits for that task rather than
    // for the loading flag.
    EXPECT_TRUE(QCoro::waitFor(vm->confirmLogin()->executeAsync()));
    std::vector<nlohmann::json> bodies;
    for (const auto& request : sandbox.requests())
        if (request.path.ends_with(Pelmo::Sandbox::routeInfo(Route::LoginScanChoose).path))
            bodies.push_back(nlohmann::json::parse(request.body));
    ASSERT_EQ(bodies.size(), 1u);
    // The token is the one from the scan reply, while the state is the fixed word "state" and not
    // the random one of the QR page.
    EXPECT_EQ(bodies[0]["token"], "wx-pre");
    EXPECT_EQ(bodies[0]["state"], "state");
    EXPECT_EQ(bodies[0]["company"], chosen.toStdString());
    EXPECT_EQ(closes.size(), 1); // the service took the token whatever the state text
    ASSERT_TRUE(signInState->loginResult);
    EXPECT_NE(signInState->loginResult->token, QStringLiteral("wx-pre")) << "the company's own sign-in";
    EXPECT_FALSE(ConfigStoreTestHome::read(home.settingsFile())); // an empty account is never saved
}

TEST_F(WechatSignIn, OkLeavesWechatModeForAPhoneSignIn) {
    // A company list left by a scan puts the dialog where both ways of signing in could claim the
    // next step.
    sandbox.setScenario(Route::LoginScan, Scenario::Companies);
    vm->CheckForWechatLoginCallback(callback(QStringLiteral("code-ok"), openQrPage(*vm)));
    ASSERT_TRUE(waitUntilIdle(*vm));
    ASSERT_TRUE(vm->showCompanyListBox());
    EXPECT_TRUE(vm->wechatLogin());

    // With the companies of the scan still listed, OK makes the phone account's company call.
    vm->setAccount(QStringLiteral("13900139000"));
    vm->setPassword(QStringLiteral("123456"));
    vm->setSelectedCompanyName(QStringLiteral("甲公司"));
    // OK with a company selected goes to the phone route LoginChoose, and wechatLogin is cleared
    // on the way.
    ASSERT_TRUE(QCoro::waitFor(vm->ok()->executeAsync()));
    EXPECT_FALSE(vm->wechatLogin());
    std::size_t choices = 0;
    for (const auto& request : sandbox.requests())
        choices += request.path.ends_with(Pelmo::Sandbox::routeInfo(Route::LoginChoose).path) ? 1 : 0;
    EXPECT_EQ(choices, 1u);
    EXPECT_TRUE(ConfigStoreTestHome::read(home.settingsFile())); // a real account is saved
}

TEST_F(WechatSignIn, FailuresShowTheirTextsAndLeaveThePasswordAlone) {
    // hidesList separates the outcomes: the two failure replies, with or without a message, remove
    // the companies of the first scan, while no answer, a name conflict and a reply without data
    // leave them to choose from.
    const struct {
        const char* name;
        Scenario scenario;
        QString toast;
        bool hidesList;
    } cases[] = {
        {"no answer", Scenario::PlainText, QStringLiteral("微信扫码登录失败"), false},
        {"name conflict", Scenario::NameConflict, QStringLiteral("计算机名称冲突"), false},
        {"failure without message", Scenario::FailureWithoutMessage, QStringLiteral("[3500X]抱歉，登录失败"),
         true},
        {"failure with message", Scenario::CodeUsed, QStringLiteral("code been used"), true},
        {"no data", Scenario::NullData, QStringLiteral("登录失败：the sign-in reply carries no data"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sandbox, toasts and sign-in state outlive the dialog, so each row clears what the
        // previous one left.
        sandbox.resetScenarios();
        toasts.clear();
        signInState->loginResult.reset();
        vm = makeDialog();
        vm->setPassword(QStringLiteral("typed"));
        QSignalSpy closes(vm.get(), &Dialog::RequestClose);
        const QString state = openQrPage(*vm);

        // A first scan offers companies; the failing one is a rescan with a new code.
        sandbox.setScenario(Route::LoginScan, Scenario::Companies);
        vm->CheckForWechatLoginCallback(callback(QStringLiteral("first-") + c.name, state));
        ASSERT_TRUE(waitUntilIdle(*vm));
        ASSERT_TRUE(vm->showCompanyListBox());
        sandbox.setScenario(Route::LoginScan, c.scenario);
        // The rescan needs another code, since a code that was answered is not sent again. The
        // state may be used again, so no new QR page is opened.
        vm->CheckForWechatLoginCallback(callback(QStringLiteral("second-") + c.name, state));
        ASSERT_TRUE(waitUntilIdle(*vm));

        // Comparing the whole list also proves that the first scan showed no toast.
        EXPECT_EQ(toasts.texts(), QStringList{c.toast});
        EXPECT_EQ(vm->showCompanyListBox(), !c.hidesList);
        EXPECT_EQ(vm->password(), QStringLiteral("typed"));
        EXPECT_TRUE(closes.isEmpty());
        // A failed scan does not bring the WeChat button back.
        EXPECT_FALSE(vm->enableWechatLogin());
    }
}

TEST_F(WechatSignIn, SameCodeStartsNoSecondCallUnlessTheFirstGotNoAnswer) {
    const QString state = openQrPage(*vm);
    const QString text = callback(QStringLiteral("dup"), state);

    // Still running: the copy that arrives by another way is dropped.
    sandbox.setScenario(Route::LoginScan, Scenario::Hang);
    vm->CheckForWechatLoginCallback(text);
    vm->CheckForWechatLoginCallback(text);
    // The request has to reach the sandbox before the hang is released; otherwise there might be
    // nothing to release yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanBodies().size() == 1; }, 10000));
    sandbox.releaseHangs(); // an empty answer
    ASSERT_TRUE(waitUntilIdle(*vm));
    EXPECT_EQ(scanBodies().size(), 1u);
    EXPECT_EQ(toasts.texts(), QStringList{QStringLiteral("微信扫码登录失败")});

    // No answer: the code may still be good, so the same callback tries again.
    sandbox.setScenario(Route::LoginScan, Scenario::NameConflict);
    vm->CheckForWechatLoginCallback(text);
    ASSERT_TRUE(waitUntilIdle(*vm));
    EXPECT_EQ(scanBodies().size(), 2u);

    // Answered: the code is spent, and another copy changes nothing.
    vm->CheckForWechatLoginCallback(text);
    // Calls so far are one for the hang and one for the retry. The third copy adds neither a call
    // nor a toast, so both counts stay at two.
    EXPECT_FALSE(vm->isLoading());
    EXPECT_EQ(scanBodies().size(), 2u);
    EXPECT_EQ(toasts.texts().size(), 2);
}

TEST_F(WechatSignIn, WithoutInstallationConfigurationNoPageOpensAndTheFailureIsLogged) {
    // The dialog was built with a valid configuration, so this shows that the configuration is
    // read at the press. TearDown restores the saved one.
    Pelmo::Services::AppConfig::setCurrent(std::nullopt);
    home.clearLog();
    vm->openWechatLoginPage()->execute();
    EXPECT_TRUE(browser->opened().isEmpty());
    // The flag goes off even though no page could be opened.
    EXPECT_FALSE(vm->enableWechatLogin());
    // Searched for rather than compared, as other entries may stand around it.
    EXPECT_NE(
        home.log().find("[error] Failed OpenBrowser\nstd::runtime_error: no installation configuration\n"),
        std::string::npos);
}
