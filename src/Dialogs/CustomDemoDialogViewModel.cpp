/*
 * Runs the phone and the WeChat sign-in as coroutines, of which at most one may finish the dialog.
 * OK and ConfirmLogin both go through signIn, while clipboard ticks, URL activation and pipe lines
 * all meet in CheckForWechatLoginCallback, which starts signInByWechat once acceptCallback has
 * matched the state made by OpenBrowser. Both coroutines share signedIn_ and closed_: the one that
 * finishes sets signedIn_, hands the result out and emits RequestClose, which runs stopWaiting and
 * so sets closed_. A reply that lists companies ends neither; it shows the list and waits for
 * ConfirmLogin.
 */
#include "Dialogs/CustomDemoDialogViewModel.h"

#include "Common/LogText.h"
#include "Dialogs/CallbackQuery.h"
#include "Dialogs/WechatQrPage.h"
#include "Logging/LogError.h"
#include "Mvvm/AssignIfChanged.h"
#include "Mvvm/FireAndForget.h"
#include "Platform/ApplicationExtensions.h"
#include "Platform/DesktopUrlOpener.h"
#include "Platform/QtClipboardReader.h"
#include "Platform/SingleInstance/InstancePipeLoop.h"
#include "Platform/SystemInfo.h"
#include "Platform/UrlActivation.h"
#include "Platform/UrlSchemeRegistration.h"
#include "Services/API.h"
#include "Services/AppConfig.h"
#include "Services/ConfigStoreService.h"
#include "Services/SimpleCrypto.h"

#include <QUrl>

#include <spdlog/spdlog.h>

#include <exception>
#include <stdexcept>
#include <utility>

namespace Pelmo::Dialogs {

using Mvvm::setAndNotify;
using Services::API;

namespace {

// What follows "登录失败：". Our own errors carry no request body, token or password.
QString errorMessage(std::exception_ptr error) {
    // error must not be null, as rethrowing a null exception_ptr is undefined; both callers test
    // it first.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Fills only what the caller left empty, so the rest of the class calls these members without
// testing them. The process-wide objects sit behind lambdas and are looked up when first needed,
// not while the dialog is built; the activation and pipe lookups may still return null, which
// their callers check.
CustomDemoDialogViewModel::Dependencies withDefaults(CustomDemoDialogViewModel::Dependencies dependencies) {
    if (!dependencies.clipboard)
        dependencies.clipboard = std::make_shared<Platform::QtClipboardReader>();
    if (!dependencies.browser)
        dependencies.browser = std::make_shared<Platform::DesktopUrlOpener>();
    if (!dependencies.hasTopLevel)
        dependencies.hasTopLevel = [] { return Platform::ApplicationExtensions::GetTopLevel() != nullptr; };
    if (!dependencies.activation)
        dependencies.activation = [] { return Platform::UrlActivation::instance(); };
    if (!dependencies.pipe)
        dependencies.pipe = [] { return Platform::InstancePipeLoop::instance(); };
    if (!dependencies.signedIn)
        dependencies.signedIn = [](const Models::MorvaClientLoginResultVo&) {};
    if (!dependencies.registerUrlScheme)
        dependencies.registerUrlScheme = [] { Platform::UrlSchemeRegistration::registerOnce(); };
    return dependencies;
}

// The text up to its first "?": the query carries the one-time WeChat code. Control
// characters are escaped, since the text may come from any program's clipboard.
std::string withoutQuery(const QString& text) {
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    return pelmo::logtext::escapeControls((query < 0 ? text : text.left(query)).toStdString());
}

// The raw query: after the first "?", up to a fragment.
QString rawQuery(const QString& text) {
    const qsizetype start = text.indexOf(QLatin1Char('?'));
    if (start < 0)
        return {};
    const qsizetype fragment = text.indexOf(QLatin1Char('#'), start);
    return text.mid(start + 1, fragment < 0 ? -1 : fragment - start - 1);
}

} // namespace

CustomDemoDialogViewModel::CustomDemoDialogViewModel(QObject* parent)
    : CustomDemoDialogViewModel(Dependencies{}, parent) {}

// OK needs an account of at least nine characters and a password; a further condition in
// canExecute needs its property among the watched ones too. ConfirmLogin has no such condition, so
// signIn itself checks that a company is chosen. The timer and the commands get this object as
// parent, which is why nothing here deletes them.
CustomDemoDialogViewModel::CustomDemoDialogViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(withDefaults(std::move(dependencies))), monitorTimer_(new QTimer(this)),
      ok_(new Mvvm::AsyncCommand(
          [this](const QVariant&) { return TryLogin(); }, this,
          {.canExecute = [this] { return account_.size() > 8 && !password_.isEmpty(); },
           .watchedProperties = {"Account", "Password"}})),
      confirmLogin_(new Mvvm::AsyncCommand([this](const QVariant&) { return TryLoginStep2(); }, this)),
      loadAccount_(new Mvvm::AsyncCommand([this](const QVariant&) { return LoadSavedAccountAsync(); }, this)),
      cancel_(
          new Mvvm::Command([this](const QVariant&) { emit RequestClose(this, QVariant(false)); }, {}, this)),
      openWechatLoginPage_(new Mvvm::Command([this](const QVariant&) { OpenBrowser(); }, {}, this)) {
    ok_->setObjectName(QStringLiteral("OK"));
    confirmLogin_->setObjectName(QStringLiteral("ConfirmLogin"));
    loadAccount_->setObjectName(QStringLiteral("LoadAccount"));
    monitorTimer_->setInterval(dependencies_.monitorInterval);
    connect(monitorTimer_, &QTimer::timeout, this, &CustomDemoDialogViewModel::MonitorCallback);
    // Whatever closes the dialog, its callbacks end with it.
    connect(this, &CustomDemoDialogViewModel::RequestClose, this, &CustomDemoDialogViewModel::stopWaiting);
}

CustomDemoDialogViewModel::~CustomDemoDialogViewModel() {
    // Covers a dialog destroyed without RequestClose. The timer can still be stopped here, since
    // child objects are deleted later, in the QObject destructor.
    stopWaiting();
}

void CustomDemoDialogViewModel::setAccount(const QString& value) {
    setAndNotify(account_, value, this, &CustomDemoDialogViewModel::AccountChanged);
}

void CustomDemoDialogViewModel::setPassword(const QString& value) {
    setAndNotify(password_, value, this, &CustomDemoDialogViewModel::PasswordChanged);
}

void CustomDemoDialogViewModel::setIsChecked(bool value) {
    setAndNotify(isChecked_, value, this, &CustomDemoDialogViewModel::IsCheckedChanged);
}

void CustomDemoDialogViewModel::setEnableWechatLogin(bool value) {
    setAndNotify(enableWechatLogin_, value, this, &CustomDemoDialogViewModel::EnableWechatLoginChanged);
}

void CustomDemoDialogViewModel::setSelectedCompanyName(const QString& value) {
    setAndNotify(selectedCompanyName_, value, this, &CustomDemoDialogViewModel::SelectedCompanyNameChanged);
}

void CustomDemoDialogViewModel::setIsLoading(bool value) {
    setAndNotify(isLoading_, value, this, &CustomDemoDialogViewModel::IsLoadingChanged);
}

void CustomDemoDialogViewModel::setToastManager(QObject* manager) {
    if (toasts_.set(manager))
        emit ToastManagerChanged();
}

void CustomDemoDialogViewModel::setNotificationManager(QObject* manager) {
    if (notifications_.set(manager))
        emit NotificationManagerChanged();
}

void CustomDemoDialogViewModel::activate() {
    // A second activation must not load again, as that would overwrite what the user has typed
    // since.
    if (std::exchange(activated_, true))
        return;
    loadAccount_->execute();
}

void CustomDemoDialogViewModel::deactivate() {
    spdlog::debug("CustomDemoDialogViewModel deactivated!");
}

void CustomDemoDialogViewModel::Close() {
    // Even without a result this runs stopWaiting, so a sign-in still under way can no longer
    // finish.
    emit RequestClose(this, QVariant());
}

void CustomDemoDialogViewModel::toast(const QString& text) const {
    toasts_.show(Mvvm::Notice{.text = text});
}

bool CustomDemoDialogViewModel::mustChooseCompany() const {
    // A name of blanks counts as no choice. While the list is hidden, a name left from earlier is
    // not asked for.
    return showCompanyListBox_ && selectedCompanyName_.trimmed().isEmpty();
}

void CustomDemoDialogViewModel::showCompanyList(const QStringList& companies) {
    // The names are set before the list is shown, so whoever reacts to ShowCompanyListBoxChanged
    // finds the new ones; hideCompanyList goes the other way round.
    setAndNotify(items_, companies, this, &CustomDemoDialogViewModel::ItemsChanged);
    setAndNotify(showCompanyListBox_, true, this, &CustomDemoDialogViewModel::ShowCompanyListBoxChanged);
}

void CustomDemoDialogViewModel::hideCompanyList() {
    // Comes before the early return, so a waiting token is dropped even when no list is showing.
    unfinishedWechat_.reset();
    if (!showCompanyListBox_)
        return;
    setAndNotify(showCompanyListBox_, false, this, &CustomDemoDialogViewModel::ShowCompanyListBoxChanged);
    setAndNotify(items_, QStringList(), this, &CustomDemoDialogViewModel::ItemsChanged);
}

QCoro::Task<> CustomDemoDialogViewModel::TryLogin() {
    setIsLoading(true);
    // Makes signIn take a phone call even if a scan is still waiting for its company.
    // TryLoginStep2 leaves the flag alone, so there the scan goes on. Neither method is a
    // coroutine: both set their flags at once and return signIn's task, whose frame holds a
    // QPointer instead of a plain this.
    wechatLogin_ = false;
    return signIn(QPointer(this), Button::Ok);
}

QCoro::Task<> CustomDemoDialogViewModel::TryLoginStep2() {
    setIsLoading(true);
    return signIn(QPointer(this), Button::Confirm);
}

// Every resume checks `self`: the dialog may be gone by the time the service answers.
QCoro::Task<> CustomDemoDialogViewModel::signIn(QPointer<CustomDemoDialogViewModel> self, Button button) {
    // Kept outside the try so that success, refusal and exception share one ending: test self,
    // show the error, clear the loading state. The task starts running at once, so self needs no
    // test before the first co_await.
    std::exception_ptr error;
    try {
        if (self->mustChooseCompany()) {
            self->toast(QStringLiteral("请选择登录目标"));
        } else {
            // Three cases: a scan with the list showing continues with its token; the list alone
            // means phone, password and company; no list means phone and password, even if
            // wechatLogin_ is still true.
            const bool continuesScan = self->wechatLogin_ && self->showCompanyListBox_;
            // The token is read from this optional just below. It can be empty when a phone
            // sign-in showed the list and a later scan got no answer; the throw then ends as a
            // failure toast.
            if (continuesScan && !self->unfinishedWechat_)
                throw std::logic_error("no WeChat sign-in to continue");
            API::LoginReply call =
                continuesScan
                    ? API::LoginByWechatStep2(self->unfinishedWechat_->token, QStringLiteral("state"),
                                              Platform::SystemInfo::machineName(), self->selectedCompanyName_)
                : self->showCompanyListBox_ ? API::LoginByPhoneAndCompanyName(self->account_, self->password_,
                                                                              self->selectedCompanyName_)
                                            : API::LoginByPhone(self->account_, self->password_);
            const auto reply = co_await std::move(call);
            if (!self)
                co_return;
            if (self->signedIn_ || self->closed_) {
                // Another run already closed the dialog with its own sign-in, or the user left it.
            } else if (!reply) {
                self->toast(QStringLiteral("登录失败，请检查手机号和密码"));
                // Also drops a waiting scan, so the next ConfirmLogin starts over with phone and
                // password.
                self->hideCompanyList();
            } else if (reply->code == 0) {
                if (!reply->data)
                    throw std::runtime_error("the sign-in reply carries no data");
                // Code 0 with companies is only half a sign-in: nothing is saved or handed out,
                // and the dialog stays open for the choice.
                if (reply->data->items && !reply->data->items->isEmpty()) {
                    self->showCompanyList(*reply->data->items);
                } else {
                    // OK could run only with an account filled in. ConfirmLogin may follow a scan
                    // with nothing typed, and a blank account must not replace the saved one.
                    const bool save =
                        self->isChecked_ && (button == Button::Ok || !self->account_.trimmed().isEmpty());
                    if (save) {
                        // Saved before the dialog asks to close, because account and password are
                        // read from the dialog, which may be gone afterwards.
                        co_await Services::ConfigStoreService::SaveUserNameAsync(self->account_,
                                                                                 self->password_);
                        if (!self)
                            co_return;
                    }
                    // Tested a second time, since the user may have cancelled or a scan may have
                    // signed in while the account was being saved.
                    if (!self->signedIn_ && !self->closed_) {
                        // Set before the two calls out, so another run that resumes inside them
                        // already finds it. The reply lives in the coroutine's frame and stays
                        // valid even if a receiver deletes the dialog.
                        self->signedIn_ = true;
                        self->dependencies_.signedIn(*reply->data);
                        emit self->RequestClose(self, QVariant(true));
                    }
                }
            } else if (reply->code == 35004) {
                // Password and company list stay as they are, so the same attempt can be repeated;
                // the other refusals below clear both.
                self->toast(QStringLiteral("计算机名称冲突"));
            } else {
                self->toast(reply->msg.isNull() ? QStringLiteral("[3500X]抱歉，登录失败") : reply->msg);
                // An empty password also disables OK until a new one is typed.
                self->setPassword(QString());
                self->hideCompanyList();
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Needed again here: a receiver of RequestClose may have deleted the dialog, or the call may
    // have thrown after it was gone.
    if (!self)
        co_return;
    if (error && !self->closed_)
        self->toast(QStringLiteral("登录失败：") + errorMessage(error));
    self->setIsLoading(false);
}

QCoro::Task<> CustomDemoDialogViewModel::LoadSavedAccountAsync() {
    // Taken before the first suspension, while this is certainly alive. After the test below
    // nothing suspends any more, so the members can be used directly.
    QPointer self(this);
    const auto config = co_await Services::ConfigStoreService::LoadConfigAsync();
    if (!self)
        co_return;
    if (!config) {
        setAccount(QString());
        co_return;
    }
    // A password saved under another key, or without a key, is simply not filled in.
    try {
        // The account comes first, so it is filled in even when Decrypt throws.
        if (config->LastUserName)
            setAccount(*config->LastUserName);
        if (config->Pwd)
            setPassword(Services::SimpleCrypto::Decrypt(*config->Pwd));
    } catch (...) {
    }
}

void CustomDemoDialogViewModel::OpenBrowser() {
    // Starting the timer again would undo what stopWaiting did.
    if (closed_)
        return;
    setEnableWechatLogin(false);
    // A page that could not be given a new state must not leave the old one valid.
    expectedState_.clear();
    try {
        // The state is stored and also travels in the page's address; acceptCallback later takes
        // only a callback that brings back the same text.
        expectedState_ = WechatQrPage::newState();
        const auto& config = Services::AppConfig::current();
        if (!config)
            throw std::runtime_error("no installation configuration");
        const QString address = WechatQrPage::address(config->wechatOpenPlatformHost, config->wechatAppId,
                                                      config->wechatRedirectUri, expectedState_);
        // The browser's redirect comes back as a pelmo: address, which the desktop must know
        // to hand to us.
        dependencies_.registerUrlScheme();
        dependencies_.browser->open(QUrl(address, QUrl::StrictMode));
    } catch (...) {
        Services::logError("Failed OpenBrowser");
        // Without a state no callback could match, so there is nothing to wait for. A failure
        // after the state was made is logged and the wait still starts.
        if (expectedState_.isEmpty())
            return;
    }
    // Starting a running timer only restarts its interval, so opening the page twice leaves one
    // watch.
    monitorTimer_->start();
    // One connection is enough for the dialog's life; a second would deliver each activated
    // address twice.
    if (!activation_) {
        if (Platform::UrlActivation* activation = dependencies_.activation())
            activation_ = connect(activation, &Platform::UrlActivation::activated, this,
                                  &CustomDemoDialogViewModel::CheckForWechatLoginCallback);
    }
    if (!pipeServerStarted_)
        StartPipeServer();
}

void CustomDemoDialogViewModel::StartPipeServer() {
    // The flag goes up on the first call, even when there is no loop to attach to, so the dialog
    // attaches at most once.
    if (std::exchange(pipeServerStarted_, true) || closed_)
        return;
    Platform::InstancePipeLoop* loop = dependencies_.pipe();
    if (!loop)
        return;
    attachedPipe_ = loop;
    // Attached before the loop is started, so the first line already has a receiver. The QPointer
    // drops a line that arrives after the dialog is gone.
    loop->attach(this, [self = QPointer(this)](const QString& line) {
        if (self)
            self->CheckForWechatLoginCallback(line);
    });
    loop->start();
}

void CustomDemoDialogViewModel::stopWaiting() {
    // Nothing sets this back: a closed dialog stays closed, and a new sign-in needs a new object.
    // The whole method may run twice, on RequestClose and again in the destructor; disconnecting
    // an empty connection does nothing.
    closed_ = true;
    unfinishedWechat_.reset();
    monitorTimer_->stop();
    isMonitoring_ = false;
    disconnect(activation_);
    activation_ = {};
    // A QPointer, so a loop destroyed before the dialog is not touched.
    if (attachedPipe_)
        attachedPipe_->detach(this);
}

void CustomDemoDialogViewModel::MonitorCallback() {
    // Drops a tick that comes while an earlier one is still handling its text, for instance from a
    // nested event loop.
    if (isMonitoring_)
        return;
    try {
        if (!dependencies_.hasTopLevel())
            return;
        const std::optional<QString> text = dependencies_.clipboard->text();
        if (!text || text->trimmed().isEmpty())
            return;
        isMonitoring_ = true;
        CheckForWechatLoginCallback(*text);
        isMonitoring_ = false;
    } catch (...) {
        // Qt does not support exceptions leaving a slot, and a flag left true would silence every
        // later tick.
        Services::logError("Error while monitoring");
        isMonitoring_ = false;
    }
}

void CustomDemoDialogViewModel::CheckForWechatLoginCallback(const QString& text) {
    std::optional<QString> code;
    try {
        code = acceptCallback(text);
    } catch (...) {
        Services::logError("Failed CheckForWechatLoginCallback");
    }
    if (!code)
        return;
    // From now on ConfirmLogin continues a scan rather than a phone sign-in. The loading state set
    // next is cleared at the end of signInByWechat.
    setWechatLogin(true);
    setIsLoading(true);
    // The coroutine gets its own copies of code and state, since another OpenBrowser may replace
    // expectedState_ while the call runs.
    Mvvm::fireAndForget(signInByWechat(QPointer(this), *code, expectedState_), "CheckForWechatLoginCallback");
}

// The steps before the sign-in call: the code when `text` is a callback with this dialog's
// state and a code not in use yet, which it then is; the clipboard watch has ended.
std::optional<QString> CustomDemoDialogViewModel::acceptCallback(const QString& text) {
    // The cheap tests come first because the clipboard watch passes in whatever was copied, and
    // before the log line so that unrelated text is not logged.
    if (closed_ || text.isNull() || text.size() > kMaxCallbackLength ||
        !text.startsWith(QLatin1String(kCallbackPrefix)))
        return std::nullopt;
    spdlog::info("CheckForWechatLoginCallback -- {}", withoutQuery(text));

    // Used only to test the form of the address. The query is cut from the original text, so
    // CallbackQuery sees the escapes as they arrived.
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // The parser's own limit is not reached from here: 16384 UTF-16 units give at most 49152 bytes
    // of UTF-8, below its 65536.
    const auto query = CallbackQuery::parse(rawQuery(text).toStdString());
    if (!query)
        return std::nullopt;
    const auto code = query->value("code");
    // A repeated member comes back joined, so "state=a&state=b" is compared as "a,b".
    const auto state = query->value("state");
    if (!code || !state)
        return std::nullopt;
    const QString codeText = QString::fromStdString(*code);
    const QString stateText = QString::fromStdString(*state);
    if (codeText.trimmed().isEmpty() || stateText.trimmed().isEmpty())
        return std::nullopt;
    if (expectedState_.isEmpty() || stateText != expectedState_)
        return std::nullopt;
    if (codesInUse_.contains(codeText))
        return std::nullopt;

    // Each refusal above leaves the watch running and the code unrecorded. Once stopped, the watch
    // starts again only through OpenBrowser, while URL activation and the pipe stay attached and
    // can still deliver a callback.
    monitorTimer_->stop();
    isMonitoring_ = false;
    codesInUse_.insert(codeText);
    return codeText;
}

// As signIn, every resume checks `self`; a dialog that asked to close meanwhile ignores the
// answer, and a scan that still needs a company stays in the dialog, so the opener only ever
// receives a sign-in somebody finished.
QCoro::Task<> CustomDemoDialogViewModel::signInByWechat(QPointer<CustomDemoDialogViewModel> self,
                                                        QString code, QString state) {
    std::exception_ptr error;
    try {
        API::LoginReply call = API::LoginByWechat(code, state, Platform::SystemInfo::machineName());
        const auto reply = co_await std::move(call);
        if (!self)
            co_return;
        if (self->closed_ || self->signedIn_) {
            // Closed, or signed in by another run: nobody waits for this answer.
        } else if (!reply) {
            // No answer, so the code may still be unspent: the same callback may try again.
            self->codesInUse_.remove(code);
            // Unlike in signIn, a company list already showing stays, with any token it has.
            self->toast(QStringLiteral("微信扫码登录失败"));
        } else if (reply->code == 0) {
            if (!reply->data)
                throw std::runtime_error("the sign-in reply carries no data");
            if (reply->data->items && !reply->data->items->isEmpty()) {
                // Kept in the dialog: the company call continues with its token, and a Cancel
                // must leave no half-finished sign-in behind for the pages to use.
                self->unfinishedWechat_ = *reply->data;
                // The token is stored before the list appears, so a ConfirmLogin that follows at
                // once finds it.
                self->showCompanyList(*reply->data->items);
            } else {
                // Same order as in signIn: flag, result, close. Nothing is saved here, as a scan
                // brings no phone number or password.
                self->signedIn_ = true;
                self->dependencies_.signedIn(*reply->data);
                emit self->RequestClose(self, QVariant(true));
            }
        } else if (reply->code == 35004) {
            self->toast(QStringLiteral("计算机名称冲突"));
        } else {
            self->toast(reply->msg.isNull() ? QStringLiteral("[3500X]抱歉，登录失败") : reply->msg);
            // A typed password had no part in this call and is kept, but the list goes, along with
            // the token of an earlier scan.
            self->hideCompanyList();
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error && !self->closed_)
        self->toast(QStringLiteral("登录失败：") + errorMessage(error));
    // Reached for a closed dialog as well, as long as the object still exists.
    self->setIsLoading(false);
}

} // namespace Pelmo::Dialogs
