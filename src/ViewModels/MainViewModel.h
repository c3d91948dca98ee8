#pragma once

#include "Mvvm/Command.h"
#include "Mvvm/DialogHost.h"
#include "Mvvm/MessageBus.h"
#include "Mvvm/NotificationSink.h"
#include "Mvvm/SinkHolder.h"
#include "PrinterLinks/PrinterLinkSettings.h"
#include "Services/SignInState.h"
#include "ViewModels/MenuViewModel.h"
#include "ViewModels/ViewModelFactory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::dmtp {
class TcpDmtpClient;
}

namespace Pelmo::Platform {
class NetworkInterfaceProvider;
}

namespace Pelmo::PrinterLinks {
class DmtpClientSet;
class FileReceivedPluginEventArgs;
class PrinterLinkController;
} // namespace Pelmo::PrinterLinks

namespace Pelmo::ViewModels {

// The main view's hub: the menu, the page shown beside it, the network check, the sign-in
// with its dialogs, and the notifications of the window. Pages and list rows reach it only
// through the message bus.
class MainViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Pelmo::ViewModels::MenuViewModel* Menus READ menus CONSTANT)
    Q_PROPERTY(QObject* Content READ content NOTIFY ContentChanged)
    // Null while the menu is collapsed: the button then shows its icon alone.
    Q_PROPERTY(QString FooterText READ footerText NOTIFY FooterTextChanged)
    Q_PROPERTY(bool IsCollapsed READ isCollapsed WRITE setIsCollapsed NOTIFY IsCollapsedChanged)
    Q_PROPERTY(bool IsLogin READ isLogin NOTIFY IsLoginChanged)
    Q_PROPERTY(bool NetworkError READ networkError NOTIFY NetworkErrorChanged)
    Q_PROPERTY(Pelmo::Mvvm::Command* Feedback READ feedback CONSTANT)
    Q_PROPERTY(QObject* NotificationManager READ notificationManager WRITE setNotificationManager NOTIFY
                   NotificationManagerChanged)
    // The window's overlay-dialog host; without one every dialog ends at once without a result.
    Q_PROPERTY(QObject* DialogHost READ dialogHost WRITE setDialogHost NOTIFY DialogHostChanged)

public:
    static constexpr const char* kNoAddressText = "未能获取到本机IP地址，请检查网络连接";

    // Anything left empty takes the application's own: the system's interfaces, the real
    // pages and dialogs, this machine's description and the process-wide bus.
    struct Dependencies {
        std::shared_ptr<Platform::NetworkInterfaceProvider> network;
        std::shared_ptr<ViewModelFactory> factory;
        std::function<QString()> osDescription;
        Mvvm::MessageBus* bus = nullptr; // must outlive the view model
        // Where the printer connections are kept; the process's set, which the application
        // disposes at exit, when empty.
        std::shared_ptr<PrinterLinks::DmtpClientSet> clients;
        PrinterLinks::PrinterLinkSettings printerLinks;
        // Who is signed in: the sign-in writes it, the printer links and the pages read it.
        // A state of this view model's own when empty.
        std::shared_ptr<Services::SignInState> signIn;
    };

    explicit MainViewModel(QObject* parent = nullptr);
    explicit MainViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~MainViewModel() override;

    MenuViewModel* menus() const { return menus_; }
    QObject* content() const { return content_.data(); }
    QString footerText() const { return footerText_; }
    bool isCollapsed() const { return isCollapsed_; }
    void setIsCollapsed(bool value);
    bool isLogin() const { return isLogin_; }
    bool networkError() const { return networkError_; }
    Mvvm::Command* feedback() const { return feedback_; }
    QObject* notificationManager() const { return notifications_.object(); }
    void setNotificationManager(QObject* manager);
    QObject* dialogHost() const { return dialogHost_.object(); }
    void setDialogHost(QObject* host);

    // Whether a sign-in (its dialog, or the password change after it) is under way.
    bool isSigningIn() const { return signingIn_; }

    // The network check: fills the sign-in state's myIps and NetworkError.
    Q_INVOKABLE void RefreshNetwork();
    // Shows the page of a menu key, or the sign-in when nobody is signed in.
    Q_INVOKABLE void OnRequestNavigation(const QString& key);
    // Runs the whole sign-in without waiting for it. `page` names who asked: a page's name,
    // "menu" from navigation, or "" from the main view's first load.
    Q_INVOKABLE void ShowLogin(const QString& page);
    // The same, completing when the sign-in is over (or was absorbed by one under way).
    QCoro::Task<> ShowLoginAsync(QString page);
    Q_INVOKABLE void ShowToast(const QString& text);
    // The feedback button: the feedback page, which needs neither network nor sign-in.
    Q_INVOKABLE void OnActivate();
    // Opens the printer links of the signed-in account; not awaited by the sign-in.
    void ConnectToServerAsync();
    // The same, completing once every printer of the sign-in was tried.
    QCoro::Task<> ConnectToServerTask();
    // Builds, configures and connects one printer link; none when its first connect failed
    // (the link is kept all the same, and its reconnection connects it later).
    QCoro::Task<std::shared_ptr<pelmo::dmtp::TcpDmtpClient>> GetTcpDmtpClient(QString userId,
                                                                              QString userName, QString host);
    // The links whose first connect succeeded, in the order they were opened.
    std::vector<std::shared_ptr<pelmo::dmtp::TcpDmtpClient>> clients() const;

    // The connections' handlers; they run on the protocol's threads and only log.
    static void OnFilePluginComplete(const std::string& text);
    static void OnFileReceived(const PrinterLinks::FileReceivedPluginEventArgs& args);

signals:
    void ContentChanged();
    void FooterTextChanged();
    void IsCollapsedChanged();
    void IsLoginChanged();
    void NetworkErrorChanged();
    void NotificationManagerChanged();
    void DialogHostChanged();
    void ConnectToServerRequested();
    // Every printer of a sign-in was tried.
    void ConnectToServerFinished();

private:
    class SignInGate;

    static QCoro::Task<> signIn(QPointer<MainViewModel> self, QString page);
    static QCoro::Task<bool> showDialog(QPointer<MainViewModel> self, QString title,
                                        std::unique_ptr<QObject> viewModel);
    static QCoro::Task<> connectToServer(QPointer<MainViewModel> self);

    void subscribe();
    void showPage(ViewModelFactory::Page page);
    void setContent(std::unique_ptr<QObject> page);
    void setIsLogin(bool value);
    void setNetworkError(bool value);
    void setFooterText(const QString& value);

    std::shared_ptr<Platform::NetworkInterfaceProvider> network_;
    std::shared_ptr<ViewModelFactory> factory_;
    std::function<QString()> osDescription_;
    Mvvm::MessageBus* bus_;
    std::shared_ptr<Services::SignInState> signIn_;

    MenuViewModel* menus_;
    Mvvm::Command* feedback_;
    QPointer<QObject> content_;
    QString footerText_;
    bool isCollapsed_ = false;
    bool isLogin_ = false;
    bool networkError_ = false;
    bool signingIn_ = false;
    // Set when the running sign-in, or one absorbed by it, came from the pending-jobs page.
    bool refreshPendingFilesAfterSignIn_ = false;

    Mvvm::SinkHolder<Mvvm::NotificationSink> notifications_;
    Mvvm::SinkHolder<Mvvm::DialogHost> dialogHost_;
    std::vector<Mvvm::MessageBus::Subscription> subscriptions_;
    // The printer connections. Declared last, so that it goes first: it shows its notices
    // through the holders above.
    std::unique_ptr<PrinterLinks::PrinterLinkController> links_;
};

} // namespace Pelmo::ViewModels
