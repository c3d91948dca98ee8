#pragma once

#include "Models/MorvaClientLoginResultVo.h"
#include "Mvvm/AsyncCommand.h"
#include "Mvvm/Command.h"
#include "Mvvm/NotificationSink.h"
#include "Mvvm/SinkHolder.h"
#include "Mvvm/ToastSink.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Pelmo::Platform {
class ClipboardReader;
class InstancePipeLoop;
class UrlActivation;
class UrlOpener;
} // namespace Pelmo::Platform

namespace Pelmo::Dialogs {

// The sign-in dialog: phone number and password, then a company when the account belongs
// to several; or WeChat's QR code, whose callback address comes back by URL activation,
// over the instance pipe from a second start, or on the clipboard. A new one is made for
// every dialog. On success it hands the sign-in to whoever opened it, saves the
// account when "remember me" is ticked (phone only), and raises RequestClose with true;
// after that every later result is ignored, so the printer links and the REST token always
// come from one sign-in. Once it asked to close, for whatever reason, it stops watching for
// callbacks and ignores the ones still under way: a dialog nobody sees signs nobody in.
class CustomDemoDialogViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Account READ account WRITE setAccount NOTIFY AccountChanged)
    Q_PROPERTY(QString Password READ password WRITE setPassword NOTIFY PasswordChanged)
    Q_PROPERTY(bool IsChecked READ isChecked WRITE setIsChecked NOTIFY IsCheckedChanged)
    Q_PROPERTY(bool EnableWechatLogin READ enableWechatLogin WRITE setEnableWechatLogin NOTIFY
                   EnableWechatLoginChanged)
    Q_PROPERTY(bool IsLoading READ isLoading NOTIFY IsLoadingChanged)
    Q_PROPERTY(bool ShowCompanyListBox READ showCompanyListBox NOTIFY ShowCompanyListBoxChanged)
    Q_PROPERTY(QStringList Items READ items NOTIFY ItemsChanged)
    Q_PROPERTY(QString SelectedCompanyName READ selectedCompanyName WRITE setSelectedCompanyName NOTIFY
                   SelectedCompanyNameChanged)
    Q_PROPERTY(QObject* ToastManager READ toastManager WRITE setToastManager NOTIFY ToastManagerChanged)
    Q_PROPERTY(QObject* NotificationManager READ notificationManager WRITE setNotificationManager NOTIFY
                   NotificationManagerChanged)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* OK READ ok CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* ConfirmLogin READ confirmLogin CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* LoadAccount READ loadAccount CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::Command* CancelCommand READ cancelCommand CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::Command* OpenWechatLoginPage READ openWechatLoginPage CONSTANT)

public:
    static constexpr const char* kCallbackPrefix = "pelmo://login";
    // Longer texts are no callback of ours and are ignored unread, like an oversized clipboard.
    static constexpr qsizetype kMaxCallbackLength = 16 * 1024;

    // What the WeChat sign-in reaches the desktop through. Anything left empty takes the
    // application's own: the system clipboard and browser, the main window's presence, the
    // process-wide URL activation and instance pipe loop, the pelmo: handler registration.
    struct Dependencies {
        std::shared_ptr<Platform::ClipboardReader> clipboard;
        std::shared_ptr<Platform::UrlOpener> browser;
        std::function<bool()> hasTopLevel;
        std::function<Platform::UrlActivation*()> activation;
        std::function<Platform::InstancePipeLoop*()> pipe;
        std::function<void()> registerUrlScheme;
        std::chrono::milliseconds monitorInterval{1000};
        // Receives the finished sign-in just before the dialog asks to close with true; a
        // result that still needs a company never reaches it.
        std::function<void(const Models::MorvaClientLoginResultVo&)> signedIn;
    };

    explicit CustomDemoDialogViewModel(QObject* parent = nullptr);
    explicit CustomDemoDialogViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~CustomDemoDialogViewModel() override;

    QString account() const { return account_; }
    void setAccount(const QString& value);
    QString password() const { return password_; }
    void setPassword(const QString& value);
    bool isChecked() const { return isChecked_; }
    void setIsChecked(bool value);
    bool enableWechatLogin() const { return enableWechatLogin_; }
    void setEnableWechatLogin(bool value);
    bool isLoading() const { return isLoading_; }
    bool showCompanyListBox() const { return showCompanyListBox_; }
    QStringList items() const { return items_; }
    QString selectedCompanyName() const { return selectedCompanyName_; }
    void setSelectedCompanyName(const QString& value);

    QObject* toastManager() const { return toasts_.object(); }
    void setToastManager(QObject* manager);
    QObject* notificationManager() const { return notifications_.object(); }
    void setNotificationManager(QObject* manager);

    Mvvm::AsyncCommand* ok() const { return ok_; }
    Mvvm::AsyncCommand* confirmLogin() const { return confirmLogin_; }
    Mvvm::AsyncCommand* loadAccount() const { return loadAccount_; }
    Mvvm::Command* cancelCommand() const { return cancel_; }
    Mvvm::Command* openWechatLoginPage() const { return openWechatLoginPage_; }

    // WeChat mode: set when a WeChat callback is accepted, cleared by every OK; decides which
    // call ConfirmLogin makes.
    bool wechatLogin() const { return wechatLogin_; }
    void setWechatLogin(bool value) { wechatLogin_ = value; }

    // The view's activation: the first one loads the saved account.
    Q_INVOKABLE void activate();
    Q_INVOKABLE void deactivate();
    // Asks the overlay to close without a result.
    Q_INVOKABLE void Close();

    // The command bodies; each completes when its sign-in (or load) is over.
    QCoro::Task<> TryLogin();
    QCoro::Task<> TryLoginStep2();
    QCoro::Task<> LoadSavedAccountAsync();

    // WeChat: opens the QR page with a new state and starts waiting for the callback.
    void OpenBrowser();
    // The clipboard timer's tick.
    void MonitorCallback();
    // Examines one candidate text; an acceptable callback starts the sign-in, which goes on
    // after this returns.
    void CheckForWechatLoginCallback(const QString& text);
    // Attaches this dialog to the process-wide instance pipe loop and starts it.
    void StartPipeServer();

    bool isClipboardWatchActive() const { return monitorTimer_->isActive(); }

signals:
    void AccountChanged();
    void PasswordChanged();
    void IsCheckedChanged();
    void EnableWechatLoginChanged();
    void IsLoadingChanged();
    void ShowCompanyListBoxChanged();
    void ItemsChanged();
    void SelectedCompanyNameChanged();
    void ToastManagerChanged();
    void NotificationManagerChanged();
    // `result`: true after a sign-in, false when cancelled, an invalid QVariant from Close().
    void RequestClose(QObject* sender, const QVariant& result);

private:
    enum class Button { Ok, Confirm };
    static QCoro::Task<> signIn(QPointer<CustomDemoDialogViewModel> self, Button button);
    static QCoro::Task<> signInByWechat(QPointer<CustomDemoDialogViewModel> self, QString code,
                                        QString state);

    std::optional<QString> acceptCallback(const QString& text);
    void stopWaiting();

    bool mustChooseCompany() const;
    void setIsLoading(bool value);
    void showCompanyList(const QStringList& companies);
    void hideCompanyList();
    void toast(const QString& text) const;

    QString account_;
    QString password_;
    bool isChecked_ = true;
    bool enableWechatLogin_ = true;
    bool isLoading_ = false;
    bool showCompanyListBox_ = false;
    QStringList items_;
    QString selectedCompanyName_;
    bool wechatLogin_ = false;
    // A scan's result that still needs a company: its token continues the sign-in. It stays
    // here, never handed out, until somebody finishes the sign-in with it.
    std::optional<Models::MorvaClientLoginResultVo> unfinishedWechat_;
    bool activated_ = false;
    bool signedIn_ = false;

    Dependencies dependencies_;
    QString expectedState_;
    QTimer* monitorTimer_;
    bool isMonitoring_ = false;
    bool pipeServerStarted_ = false;
    bool closed_ = false;
    // Codes whose sign-in call runs or got an answer: the clipboard and the pipe often carry
    // the same callback, and a spent code sent again would only fail and hide the companies.
    QSet<QString> codesInUse_;
    QMetaObject::Connection activation_;
    QPointer<Platform::InstancePipeLoop> attachedPipe_;

    Mvvm::SinkHolder<Mvvm::ToastSink> toasts_;
    Mvvm::SinkHolder<Mvvm::NotificationSink> notifications_;
    Mvvm::AsyncCommand* ok_;
    Mvvm::AsyncCommand* confirmLogin_;
    Mvvm::AsyncCommand* loadAccount_;
    Mvvm::Command* cancel_;
    Mvvm::Command* openWechatLoginPage_;
};

} // namespace Pelmo::Dialogs
