#include "Dialogs/CustomDemoDialogViewModel.h"

#include "Core/GlobalData.h"
#include "Mvvm/AssignIfChanged.h"
#include "Platform/SystemInfo.h"
#include "Services/API.h"
#include "Services/ConfigStoreService.h"
#include "Services/SimpleCrypto.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <stdexcept>

namespace Pelmo::Dialogs {

using Mvvm::setAndNotify;
using Services::API;

namespace {

// What follows "登录失败：". Our own errors carry no request body, token or password.
QString errorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

CustomDemoDialogViewModel::CustomDemoDialogViewModel(QObject* parent)
    : QObject(parent), ok_(new Mvvm::AsyncCommand(
                           [this](const QVariant&) { return TryLogin(); }, this,
                           {.canExecute = [this] { return account_.size() > 8 && !password_.isEmpty(); },
                            .watchedProperties = {"Account", "Password"}})),
      confirmLogin_(new Mvvm::AsyncCommand([this](const QVariant&) { return TryLoginStep2(); }, this)),
      loadAccount_(new Mvvm::AsyncCommand([this](const QVariant&) { return LoadSavedAccountAsync(); }, this)),
      cancel_(
          new Mvvm::Command([this](const QVariant&) { emit RequestClose(this, QVariant(false)); }, {}, this)),
      openWechatLoginPage_(new Mvvm::Command({}, {}, this)) {
    ok_->setObjectName(QStringLiteral("OK"));
    confirmLogin_->setObjectName(QStringLiteral("ConfirmLogin"));
    loadAccount_->setObjectName(QStringLiteral("LoadAccount"));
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
    if (std::exchange(activated_, true))
        return;
    loadAccount_->execute();
}

void CustomDemoDialogViewModel::deactivate() {
    spdlog::debug("CustomDemoDialogViewModel deactivated!");
}

void CustomDemoDialogViewModel::Close() {
    emit RequestClose(this, QVariant());
}

void CustomDemoDialogViewModel::toast(const QString& text) const {
    toasts_.show(Mvvm::Notice{.text = text});
}

bool CustomDemoDialogViewModel::mustChooseCompany() const {
    return showCompanyListBox_ && selectedCompanyName_.trimmed().isEmpty();
}

void CustomDemoDialogViewModel::showCompanyList(const QStringList& companies) {
    setAndNotify(items_, companies, this, &CustomDemoDialogViewModel::ItemsChanged);
    setAndNotify(showCompanyListBox_, true, this, &CustomDemoDialogViewModel::ShowCompanyListBoxChanged);
}

void CustomDemoDialogViewModel::hideCompanyList() {
    if (!showCompanyListBox_)
        return;
    setAndNotify(showCompanyListBox_, false, this, &CustomDemoDialogViewModel::ShowCompanyListBoxChanged);
    setAndNotify(items_, QStringList(), this, &CustomDemoDialogViewModel::ItemsChanged);
}

QCoro::Task<> CustomDemoDialogViewModel::TryLogin() {
    setIsLoading(true);
    wechatLogin_ = false;
    return signIn(QPointer(this), Button::Ok);
}

QCoro::Task<> CustomDemoDialogViewModel::TryLoginStep2() {
    setIsLoading(true);
    return signIn(QPointer(this), Button::Confirm);
}

// Every resume checks `self`: the dialog may be gone by the time the service answers.
QCoro::Task<> CustomDemoDialogViewModel::signIn(QPointer<CustomDemoDialogViewModel> self, Button button) {
    std::exception_ptr error;
    try {
        if (self->mustChooseCompany()) {
            self->toast(QStringLiteral("请选择登录目标"));
        } else {
            API::LoginReply call =
                self->wechatLogin_ && self->showCompanyListBox_
                    ? API::LoginByWechatStep2(QStringLiteral("state"), Platform::SystemInfo::machineName(),
                                              self->selectedCompanyName_)
                : self->showCompanyListBox_ ? API::LoginByPhoneAndCompanyName(self->account_, self->password_,
                                                                              self->selectedCompanyName_)
                                            : API::LoginByPhone(self->account_, self->password_);
            const auto reply = co_await std::move(call);
            if (!self)
                co_return;
            if (self->signedIn_) {
                // Another run already closed the dialog with its own sign-in.
            } else if (!reply) {
                self->toast(QStringLiteral("登录失败，请检查手机号和密码"));
                self->hideCompanyList();
            } else if (reply->code == 0) {
                if (!reply->data)
                    throw std::runtime_error("the sign-in reply carries no data");
                if (reply->data->items && !reply->data->items->isEmpty()) {
                    self->showCompanyList(*reply->data->items);
                } else {
                    const bool save =
                        self->isChecked_ && (button == Button::Ok || !self->account_.trimmed().isEmpty());
                    if (save) {
                        co_await Services::ConfigStoreService::SaveUserNameAsync(self->account_,
                                                                                 self->password_);
                        if (!self)
                            co_return;
                    }
                    if (!self->signedIn_) {
                        self->signedIn_ = true;
                        GlobalData::loginResult = *reply->data;
                        emit self->RequestClose(self, QVariant(true));
                    }
                }
            } else if (reply->code == 35004) {
                self->toast(QStringLiteral("计算机名称冲突"));
            } else {
                self->toast(reply->msg.isNull() ? QStringLiteral("[3500X]抱歉，登录失败") : reply->msg);
                self->setPassword(QString());
                self->hideCompanyList();
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error)
        self->toast(QStringLiteral("登录失败：") + errorMessage(error));
    self->setIsLoading(false);
}

QCoro::Task<> CustomDemoDialogViewModel::LoadSavedAccountAsync() {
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
        if (config->LastUserName)
            setAccount(*config->LastUserName);
        if (config->Pwd)
            setPassword(Services::SimpleCrypto::Decrypt(*config->Pwd));
    } catch (...) {
    }
}

} // namespace Pelmo::Dialogs
