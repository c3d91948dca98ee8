/*
 * Runs the sign-in dialog's view model against a sandbox service on the loopback address. The
 * fixture points the application's configuration and API identity at that sandbox, then builds the
 * dialog. A test types credentials, runs the OK or confirm command to its end, and then compares
 * what the outside world saw: close requests, the shared sign-in state, toasts, requests recorded
 * by the sandbox, and the settings file. Configuration and identity are shared by the whole
 * process, so they have to be set before a dialog is used and put back afterwards.
 */
#include "app/Services/ConfigStoreTestHome.h"

#include "Dialogs/CustomDemoDialogViewModel.h"
#include "Platform/SystemInfo.h"
#include "Services/API.h"
#include "Services/AppConfig.h"
#include "Services/ConfigStoreService.h"
#include "Services/SignInState.h"
#include "Services/SimpleCrypto.h"
#include "support/Mvvm/NoticeRecorder.h"

#include "SandboxConfig.h"
#include "SandboxReplies.h"
#include "SandboxService.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using Pelmo::Dialogs::CustomDemoDialogViewModel;
using Pelmo::Mvvm::AsyncCommand;
using Pelmo::Mvvm::NoticeRecorder;
using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::SandboxService;
using Pelmo::Sandbox::Scenario;
using Pelmo::Services::AppConfig;
using Pelmo::Services::ConfigStoreService;
using Pelmo::Services::SimpleCrypto;

namespace {

const QString kDirectAccount = QStringLiteral("13800138000");   // signs in at once, token tok-1
const QString kChoosingAccount = QStringLiteral("13900139000"); // must choose 甲公司 or 乙公司
const QString kPassword = QStringLiteral("123456");

// Runs the command and waits for it to finish. The result is not the outcome of the sign-in:
// refused sign-ins also return true here, so tests must look at the close requests and the state
// as well.
bool run(AsyncCommand* command) {
    return QCoro::waitFor(command->executeAsync());
}

class SignInDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so the sandbox has to be running before its
        // address is read for the configuration below.
        ASSERT_TRUE(sandbox.start("127.0.0.1", 0));
        savedConfig = AppConfig::current();
        AppConfig config;
        config.apiHost = QString::fromStdString(sandbox.address());
        // These hosts all lead to the sandbox, so calls to them stay on this machine.
        config.updateFeedHost = config.webHost = config.wechatOpenPlatformHost = config.apiHost;
        config.wechatAppId = QStringLiteral("wx0000000000000000");
        config.wechatRedirectUri = config.apiHost + QStringLiteral("/wx-ok.html");
        // The same keys were given to the sandbox when it was constructed, so both sides sign and
        // check with one pair.
        config.signClientId = QString::fromStdString(keys.clientId);
        config.signSecret = QString::fromStdString(keys.secret);
        config.dmtpVerifyToken = QStringLiteral("verify");
        AppConfig::setCurrent(config);
        signInState->os = QStringLiteral("Linux test");
        signInState->desktopIp = QStringLiteral("127.0.0.1");
        Pelmo::Services::API::setIdentity(signInState);

        vm = makeDialog();
        vm->setToastManager(&toasts);
        // The spy watches this one view model. A test that replaces vm needs a spy of its own, as
        // the failure table below has.
        closes = std::make_unique<QSignalSpy>(vm.get(), &CustomDemoDialogViewModel::RequestClose);
    }
    // Undoes SetUp roughly backwards: the spy goes before the view model it watches, then the
    // shared identity and configuration are put back for the next test, and the sandbox stops
    // last.
    void TearDown() override {
        closes.reset();
        vm.reset();
        Pelmo::Services::API::setIdentity(nullptr);
        AppConfig::setCurrent(savedConfig);
        sandbox.stop();
    }

    // A dialog that hands its sign-in to this test's state, as the main view model's does.
    std::unique_ptr<CustomDemoDialogViewModel> makeDialog() {
        CustomDemoDialogViewModel::Dependencies dependencies;
        // The callback holds its own reference to the state, so it stays valid however long the
        // dialog keeps it. Dependencies not set here keep their defaults.
        dependencies.signedIn = [state = signInState](const Pelmo::Models::MorvaClientLoginResultVo& result) {
            state->loginResult = result;
        };
        return std::make_unique<CustomDemoDialogViewModel>(std::move(dependencies));
    }

    void typeCredentials(const QString& account, const QString& password = kPassword) {
        vm->setAccount(account);
        vm->setPassword(password);
    }

    // The sign-in requests that reached the service, by route.
    std::vector<nlohmann::json> bodiesOf(Route route) const {
        std::vector<nlohmann::json> bodies;
        const auto& info = Pelmo::Sandbox::routeInfo(route);
        // Paths are matched by their ending. A matching request whose body is not JSON makes the
        // parse throw, which fails the test.
        for (const auto& request : sandbox.requests())
            if (request.path.ends_with(info.path))
                bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }

    // The company list of the choosing account, shown by a first OK.
    void showCompanies() {
        typeCredentials(kChoosingAccount);
        // A failed assertion in this helper leaves only the helper, not the test that called it.
        ASSERT_TRUE(run(vm->ok()));
        ASSERT_TRUE(vm->showCompanyListBox());
        toasts.clear();
    }

    // RequestClose carries the sender first and the dialog result second. The result is true after
    // a sign-in, false after a cancel and an invalid QVariant after a plain close.
    std::vector<QVariant> closeResults() const {
        std::vector<QVariant> results;
        for (const auto& arguments : *closes)
            results.push_back(arguments.at(1));
        return results;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ConfigStoreTestHome home;
    const Pelmo::Sandbox::SigningKeys keys = Pelmo::Sandbox::sandboxSigningKeys();
    // Reads keys in its initializer, so it must stay declared after it: members are initialised in
    // declaration order.
    SandboxService sandbox{Pelmo::Sandbox::SandboxData::demo(), keys};
    std::optional<AppConfig> savedConfig;
    // One object shared by the API identity and by the callback of each dialog from makeDialog,
    // which is why a test can read here what any of them signed in with.
    std::shared_ptr<Pelmo::Services::SignInState> signInState =
        std::make_shared<Pelmo::Services::SignInState>();
    // The view model gets a plain pointer to this recorder, so the recorder has to outlive it.
    NoticeRecorder toasts;
    std::unique_ptr<CustomDemoDialogViewModel> vm;
    std::unique_ptr<QSignalSpy> closes;
};

} // namespace

// The account limit sits between eight characters and nine, while one character is enough for a
// password. The last row shows that the account need not consist of digits.
TEST_F(SignInDialog, OkNeedsMoreThanEightCharactersAndAPassword) {
    struct Case {
        QString account;
        QString password;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {QString(), QString(), false},
        {QStringLiteral("12345678"), QStringLiteral("pw"), false},
        {QStringLiteral("123456789"), QString(), false},
        {QStringLiteral("123456789"), QStringLiteral("pw"), true},
        {QStringLiteral("一二三四五六七八九"), QStringLiteral("p"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.toStdString() + "/" + c.password.toStdString());
        typeCredentials(c.account, c.password);
        EXPECT_EQ(vm->ok()->canExecute(), c.enabled);
    }

    typeCredentials(QStringLiteral("12345678"), QStringLiteral("pw"));
    // The account starts at eight characters, so adding the ninth crosses the limit and has to
    // announce the change exactly once.
    QSignalSpy changes(vm->ok(), &AsyncCommand::canExecuteChanged);
    vm->setAccount(QStringLiteral("123456789"));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(vm->ok()->canExecute());
    EXPECT_TRUE(vm->confirmLogin()->canExecute());
    EXPECT_TRUE(vm->cancelCommand()->canExecute());
}

TEST_F(SignInDialog, DirectSuccessStoresTheResultSavesTheAccountAndClosesOnce) {
    typeCredentials(kDirectAccount);
    QSignalSpy loading(vm.get(), &CustomDemoDialogViewModel::IsLoadingChanged);
    ASSERT_TRUE(run(vm->ok()));

    // Comparing the whole list checks two things at once: there was a single close request, and
    // its result was true.
    EXPECT_EQ(closeResults(), std::vector<QVariant>{QVariant(true)});
    EXPECT_EQ(closes->at(0).at(0).value<QObject*>(), vm.get());
    ASSERT_TRUE(signInState->loginResult);
    EXPECT_EQ(signInState->loginResult->token, QStringLiteral("tok-1"));
    EXPECT_EQ(loading.size(), 2); // on, then off
    EXPECT_FALSE(vm->isLoading());
    EXPECT_TRUE(toasts.shown().isEmpty());

    // The computer name goes along with the account in the login body.
    const auto bodies = bodiesOf(Route::Login);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["loginName"], "13800138000");
    EXPECT_EQ(bodies[0]["computerName"], Pelmo::Platform::SystemInfo::machineName().toStdString());

    // The remember-me box is not touched in this test, so the save comes from its default. The
    // password is stored encrypted and has to decrypt back to the typed one.
    const auto saved = QCoro::waitFor(ConfigStoreService::LoadConfigAsync());
    ASSERT_TRUE(saved && saved->Pwd);
    EXPECT_EQ(saved->LastUserName, kDirectAccount);
    EXPECT_EQ(SimpleCrypto::Decrypt(*saved->Pwd), kPassword);
    EXPECT_FALSE(saved->AutoStart);
}

// Covers both starting points: without a settings file none may appear, and an existing one must
// stay the same byte for byte.
TEST_F(SignInDialog, RememberMeOffLeavesTheSettingsFileAlone) {
    vm->setIsChecked(false);
    typeCredentials(kDirectAccount);
    ASSERT_TRUE(run(vm->ok()));
    EXPECT_EQ(closeResults().size(), 1u);
    EXPECT_FALSE(ConfigStoreTestHome::read(home.settingsFile()));

    // Another account with AutoStart on, so that any rewrite by this sign-in would show up as a
    // difference.
    const QByteArray earlier = "{\"LastUserName\":\"13700137000\",\"Pwd\":null,\"AutoStart\":true}";
    ConfigStoreTestHome::write(home.settingsFile(), earlier);
    // A new dialog is needed because the first has already completed its sign-in, and a dialog
    // ignores further ones.
    auto second = makeDialog();
    second->setIsChecked(false);
    second->setAccount(kDirectAccount);
    second->setPassword(kPassword);
    ASSERT_TRUE(run(second->ok()));
    EXPECT_EQ(ConfigStoreTestHome::read(home.settingsFile()), earlier);
}

// The OK button has two jobs. Its first press sends the phone login, which here brings back a
// company list instead of a token; once the list is shown, the next press sends the chosen
// company.
TEST_F(SignInDialog, CompanyChoiceThenChosenCompanySignsIn) {
    typeCredentials(kChoosingAccount);
    ASSERT_TRUE(run(vm->ok()));
    EXPECT_EQ(vm->items(), (QStringList{QStringLiteral("甲公司"), QStringLiteral("乙公司")}));
    EXPECT_TRUE(vm->showCompanyListBox());
    EXPECT_TRUE(vm->selectedCompanyName().isEmpty());
    EXPECT_TRUE(closes->isEmpty());
    EXPECT_FALSE(signInState->loginResult); // the phone path stores only a completed sign-in
    EXPECT_FALSE(vm->isLoading());

    // No choice yet: told so, and nothing is sent, from either button.
    const auto before = sandbox.requests().size();
    // Two blank values times two buttons give the four identical toasts expected below. A name of
    // spaces only counts as no choice.
    for (const QString& blank : {QString(), QStringLiteral("  ")}) {
        vm->setSelectedCompanyName(blank);
        ASSERT_TRUE(run(vm->ok()));
        ASSERT_TRUE(run(vm->confirmLogin()));
    }
    EXPECT_EQ(toasts.texts(), QStringList(4, QStringLiteral("请选择登录目标")));
    EXPECT_EQ(sandbox.requests().size(), before);
    EXPECT_FALSE(vm->isLoading());

    vm->setSelectedCompanyName(QStringLiteral("乙公司"));
    ASSERT_TRUE(run(vm->ok()));
    // The company call repeats the account next to the chosen company, and only its reply brings
    // the token.
    const auto bodies = bodiesOf(Route::LoginChoose);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["company"], "乙公司");
    EXPECT_EQ(bodies[0]["loginName"], "13900139000");
    EXPECT_EQ(closeResults(), std::vector<QVariant>{QVariant(true)});
    ASSERT_TRUE(signInState->loginResult);
    EXPECT_EQ(signInState->loginResult->token, QStringLiteral("tok-2"));
    EXPECT_EQ(QCoro::waitFor(ConfigStoreService::LoadConfigAsync())->LastUserName, kChoosingAccount);
}

// With the list shown and WeChat mode left off, the confirm button makes the same company call as
// OK.
TEST_F(SignInDialog, ConfirmButtonInPhoneModeMakesTheCompanyCall) {
    showCompanies();
    vm->setSelectedCompanyName(QStringLiteral("甲公司"));
    ASSERT_TRUE(run(vm->confirmLogin()));
    EXPECT_EQ(bodiesOf(Route::LoginChoose).size(), 1u);
    EXPECT_EQ(closeResults(), std::vector<QVariant>{QVariant(true)});
}

// Each row lets the first login succeed with a company list and then makes the company call fail
// in its own way. What differs between the rows is the toast, whether the password is cleared and
// whether the list stays.
TEST_F(SignInDialog, FailuresShowTheirTextAndNeverClose) {
    struct Case {
        const char* name;
        Scenario scenario;
        // A null string means the text is not fixed here and only has to be non-empty.
        QString toast;
        bool keepsPasswordAndList;
    };
    const std::vector<Case> cases = {
        {"name conflict", Scenario::NameConflict, QStringLiteral("计算机名称冲突"), true},
        {"failure without message", Scenario::FailureWithoutMessage, QStringLiteral("[3500X]抱歉，登录失败"),
         false},
        {"failure with message", Scenario::OtherCode, QString(), false},
        {"no reply", Scenario::PlainText, QStringLiteral("登录失败，请检查手机号和密码"), true},
        {"no data", Scenario::NullData, QStringLiteral("登录失败：the sign-in reply carries no data"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.resetScenarios();
        // Each row gets a fresh dialog, since the previous one was left changed by its failure.
        // The fixture's spy still belongs to the first dialog, hence the local one.
        vm = makeDialog();
        vm->setToastManager(&toasts);
        QSignalSpy closed(vm.get(), &CustomDemoDialogViewModel::RequestClose);
        showCompanies();
        vm->setSelectedCompanyName(QStringLiteral("甲公司"));
        // Set only after the list is shown. A different route is affected, and the login that
        // brings the list has to be over before the failure is armed.
        sandbox.setScenario(Route::LoginChoose, c.scenario);

        ASSERT_TRUE(run(vm->ok()));

        ASSERT_EQ(toasts.texts().size(), 1);
        if (!c.toast.isNull())
            EXPECT_EQ(toasts.texts().at(0), c.toast);
        else
            EXPECT_FALSE(toasts.texts().at(0).isEmpty());
        EXPECT_EQ(toasts.shown().at(0).kind, Pelmo::Mvvm::NoticeKind::Information);
        EXPECT_FALSE(toasts.shown().at(0).duration);
        EXPECT_TRUE(closed.isEmpty());
        EXPECT_FALSE(signInState->loginResult);
        EXPECT_FALSE(vm->isLoading());
        EXPECT_FALSE(ConfigStoreTestHome::read(home.settingsFile()));
        // One call per press: a failure is not retried behind the user's back.
        EXPECT_EQ(bodiesOf(Route::LoginChoose).size(), 1u);

        // True for the two rows where the service itself answered with a failure. For "failure
        // with message" the password is therefore expected empty and the list gone, while "no
        // reply" keeps the password but still loses the list.
        const bool serviceFailure = c.scenario != Scenario::NameConflict &&
                                    c.scenario != Scenario::PlainText && c.scenario != Scenario::NullData;
        EXPECT_EQ(vm->password(), serviceFailure ? QString() : kPassword);
        // Only "nothing" and the service's failures hide the list; a conflict or an error keeps it.
        const bool listKept = c.scenario == Scenario::NameConflict || c.scenario == Scenario::NullData;
        EXPECT_EQ(vm->showCompanyListBox(), listKept);
        EXPECT_EQ(vm->items().size(), listKept ? 2 : 0);
        EXPECT_EQ(vm->selectedCompanyName(), QStringLiteral("甲公司")); // the list's own business

        // Toasts and recorded requests are shared by all rows, so they are emptied to let the next
        // row count from zero.
        toasts.clear();
        sandbox.clearRequests();
    }
}

// A message that is present but empty is shown as it is. It does not fall back to the standard
// text, which the "failure without message" row above gets.
TEST_F(SignInDialog, EmptyServiceMessageIsShownAsAnEmptyToast) {
    sandbox.setReply(Route::Login, Pelmo::Sandbox::failure(35002, ""));
    typeCredentials(kDirectAccount);
    ASSERT_TRUE(run(vm->ok()));
    EXPECT_EQ(toasts.texts(), QStringList{QString()});
    EXPECT_TRUE(vm->password().isEmpty());
}

TEST_F(SignInDialog, ToastsWithoutAManagerAreDropped) {
    // Detaches the recorder. The point is that a failing sign-in still runs to its end and
    // switches loading off when there is nobody to show its toast.
    vm->setToastManager(nullptr);
    sandbox.setScenario(Route::Login, Scenario::NameConflict);
    typeCredentials(kDirectAccount);
    ASSERT_TRUE(run(vm->ok()));
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_FALSE(vm->isLoading());
}

TEST_F(SignInDialog, SettingsFolderThatCannotBeCreatedFailsTheSignIn) {
    // A plain file in the place of the settings folder makes it impossible to create that folder.
    ConfigStoreTestHome::write(home.configHome(), "not a folder");
    typeCredentials(kDirectAccount);
    ASSERT_TRUE(run(vm->ok()));
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(
        toasts.texts().at(0).startsWith(QStringLiteral("登录失败：cannot create the settings folder")));
    // The error text reaches the screen, so it must not carry the password.
    EXPECT_FALSE(toasts.texts().at(0).contains(kPassword));
    EXPECT_TRUE(closes->isEmpty());
    // The account is saved before the result is handed over: with this failure nobody is signed
    // in, although the service had accepted the credentials.
    EXPECT_FALSE(signInState->loginResult);
    EXPECT_FALSE(vm->isLoading());
}

TEST_F(SignInDialog, OtherSaveFailuresAreLoggedAndTheSignInCompletes) {
    // Valid JSON, but AutoStart is text instead of a boolean. Unlike a missing folder, this save
    // failure is only logged: the sign-in goes through and the file keeps its content.
    const QByteArray malformed = "{\"AutoStart\":\"yes\"}";
    ConfigStoreTestHome::write(home.settingsFile(), malformed);
    typeCredentials(kDirectAccount);
    ASSERT_TRUE(run(vm->ok()));
    EXPECT_EQ(closeResults(), std::vector<QVariant>{QVariant(true)});
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_EQ(ConfigStoreTestHome::read(home.settingsFile()), malformed);
    EXPECT_NE(home.log().find("[error] Failed to save localConfig userName=13800138000"), std::string::npos);
}

TEST_F(SignInDialog, RememberedAccountIsLoadedOnFirstActivation) {
    // The password mixes non-ASCII text with "+", "/" and "=", signs that Base64 uses itself, to
    // show that it survives the trip through the file.
    QCoro::waitFor(
        ConfigStoreService::SaveUserNameAsync(QStringLiteral("13700137000"), QStringLiteral("密码+/=")));
    // Activation starts the load without giving the test anything to wait for, so the test waits
    // for a run of its own.
    vm->activate();
    QCoro::waitFor(vm->LoadSavedAccountAsync()); // the activation's own run is under way as well
    EXPECT_EQ(vm->account(), QStringLiteral("13700137000"));
    EXPECT_EQ(vm->password(), QStringLiteral("密码+/="));

    // Later activations do not load again over what the user typed.
    vm->setAccount(QStringLiteral("139"));
    vm->activate();
    EXPECT_FALSE(vm->loadAccount()->isRunning());
    EXPECT_EQ(vm->account(), QStringLiteral("139"));

    // Empties the log so that the comparison below sees the deactivation line alone.
    home.clearLog();
    vm->deactivate();
    EXPECT_EQ(home.log(), "[debug] CustomDemoDialogViewModel deactivated!\n");
}

// No settings file exists here. The load still overwrites a typed account with an empty one, but
// it leaves the password as it was.
TEST_F(SignInDialog, LoadWithoutSettingsClearsOnlyTheAccount) {
    vm->setAccount(QStringLiteral("typed"));
    vm->setPassword(QStringLiteral("kept"));
    ASSERT_TRUE(run(vm->loadAccount()));
    EXPECT_EQ(vm->account(), QString());
    EXPECT_EQ(vm->password(), QStringLiteral("kept"));
}

TEST_F(SignInDialog, PasswordSavedUnderAnotherKeyIsSilentlyLeftEmpty) {
    // A settings file brought over from another installation, whose key stayed behind.
    Pelmo::Services::LocalConfig foreign;
    foreign.LastUserName = kDirectAccount;
    // Encrypted with a key made up for this test, so the installation's own key cannot bring the
    // password back.
    foreign.Pwd = SimpleCrypto::EncryptWith(QByteArray(32, 'k'), QByteArray(16, 'v'), QStringLiteral("pw"));
    ConfigStoreTestHome::write(home.settingsFile(), QByteArray::fromStdString(foreign.toJsonText()));
    home.clearLog();

    ASSERT_TRUE(run(vm->loadAccount()));
    EXPECT_EQ(vm->account(), kDirectAccount);
    EXPECT_EQ(vm->password(), QString());
    EXPECT_TRUE(toasts.shown().isEmpty());
    // The log holds the read and nothing else: the password that could not be decrypted is neither
    // reported nor shown as a toast, and the account is filled in all the same.
    EXPECT_EQ(home.log(), "[info] read from " + home.settingsFile().toStdString() + "\n");
}

// The two ways out stay distinguishable for the receiver: Cancel answers false, Close gives no
// answer at all.
TEST_F(SignInDialog, CancelAndCloseAskWithFalseAndNothing) {
    vm->cancelCommand()->execute();
    vm->Close();
    ASSERT_EQ(closes->size(), 2);
    EXPECT_EQ(closes->at(0).at(1), QVariant(false));
    EXPECT_FALSE(closes->at(1).at(1).isValid());
}

TEST_F(SignInDialog, OverlappingSuccessesCloseOnceWithTheFirstSignIn) {
    typeCredentials(kDirectAccount);
    // Both buttons start a phone sign-in before either answer has arrived.
    auto fromOk = vm->ok()->executeAsync();
    // Each command guards only against its own second run, so confirm can start while OK is still
    // waiting.
    auto fromConfirm = vm->confirmLogin()->executeAsync();
    EXPECT_FALSE(vm->ok()->canExecute()); // a second press of the same button does nothing
    // Runs inside the first RequestClose and writes through loginResult, so the result has to be
    // stored before the signal is sent.
    QObject::connect(vm.get(), &CustomDemoDialogViewModel::RequestClose, [this] {
        // The main view model takes over at once; a later write would pull the rug.
        signInState->loginResult->name = QStringLiteral("taken over");
    });

    EXPECT_TRUE(QCoro::waitFor(fromOk));
    EXPECT_TRUE(QCoro::waitFor(fromConfirm));

    // Both requests were sent and answered, yet only the first answer closed the dialog. The
    // changed name would be lost if the second one had stored its result again.
    EXPECT_EQ(bodiesOf(Route::Login).size(), 2u);
    EXPECT_EQ(closeResults(), std::vector<QVariant>{QVariant(true)});
    ASSERT_TRUE(signInState->loginResult);
    EXPECT_EQ(signInState->loginResult->name, QStringLiteral("taken over"));
    EXPECT_FALSE(vm->isLoading());

    // A late sign-in of the same dialog is ignored as well.
    ASSERT_TRUE(run(vm->ok()));
    EXPECT_EQ(closeResults().size(), 1u);
    EXPECT_EQ(signInState->loginResult->name, QStringLiteral("taken over"));
    EXPECT_TRUE(toasts.shown().isEmpty());
}

// The reply is held back until the view model has been destroyed, so the rest of the command has
// to end without touching it.
TEST_F(SignInDialog, ReplyAfterTheDialogIsGoneTouchesNothing) {
    sandbox.setScenario(Route::Login, Scenario::Hang);
    typeCredentials(kDirectAccount);
    auto pending = vm->ok()->executeAsync();
    vm.reset(); // the dialog closes while the service has not answered
    // Back to normal before the held request is released, so the hang does not go on.
    sandbox.setScenario(Route::Login, Scenario::Normal);
    sandbox.releaseHangs();

    // False, because the command's view model went away before it could finish. Nothing was
    // stored, shown or saved.
    EXPECT_FALSE(QCoro::waitFor(pending));
    EXPECT_FALSE(signInState->loginResult);
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_FALSE(ConfigStoreTestHome::read(home.settingsFile()));
}

TEST_F(SignInDialog, ReplyAfterTheUserCancelledSignsNobodyIn) {
    typeCredentials(kDirectAccount);
    // The request is on its way when the user cancels; the view model lives on a little.
    auto pending = vm->ok()->executeAsync();
    vm->cancelCommand()->execute();

    // Unlike with a destroyed dialog, the command finishes normally here; it is the answer that
    // gets dropped.
    EXPECT_TRUE(QCoro::waitFor(pending));
    // Shows that the request really went out, so the checks below are about a late reply and not
    // about a call that was never made.
    EXPECT_EQ(bodiesOf(Route::Login).size(), 1u);
    EXPECT_EQ(closeResults(), std::vector<QVariant>{QVariant(false)});
    EXPECT_FALSE(signInState->loginResult);
    EXPECT_FALSE(ConfigStoreTestHome::read(home.settingsFile()));
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_FALSE(vm->isLoading());
}

// The WeChat flag alone does not select the scan call. While no company list is shown, the confirm
// button falls back to the phone login.
TEST_F(SignInDialog, WechatModeWithoutTheListSignsInByPhone) {
    vm->setWechatLogin(true);
    typeCredentials(kDirectAccount);
    ASSERT_TRUE(run(vm->confirmLogin()));
    EXPECT_EQ(bodiesOf(Route::Login).size(), 1u);
    EXPECT_TRUE(bodiesOf(Route::LoginScanChoose).empty());
    EXPECT_EQ(closeResults(), std::vector<QVariant>{QVariant(true)});
    EXPECT_TRUE(ConfigStoreTestHome::read(home.settingsFile())); // a real account is saved
}
