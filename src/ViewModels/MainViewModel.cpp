/*
 * Drives the main window: it turns bus messages into page changes, toasts and sign-ins, and opens
 * the printer links after a sign-in. A menu choice passes the network check and the sign-in check
 * before its page is shown. The sign-in state is shared with the dialog's callback and the default
 * factory's pages, so a login result written by the dialog is what those pages read. The sign-in
 * coroutine runs one dialog at a time and tests its guarded pointer after each wait, since the
 * window's view model may go away meanwhile.
 */
#include "ViewModels/MainViewModel.h"

#include "Logging/LogError.h"
#include "Mvvm/AssignIfChanged.h"
#include "Mvvm/DialogOptions.h"
#include "Mvvm/FireAndForget.h"
#include "Mvvm/Notice.h"
#include "Platform/QtNetworkInterfaceProvider.h"
#include "PrinterLinks/PrinterLinkController.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/DefaultViewModelFactory.h"
#include "ViewModels/OsDescription.h"

#include <QHostAddress>

#include <spdlog/spdlog.h>

#include <array>
#include <utility>

namespace Pelmo::ViewModels {

using Mvvm::setAndNotify;
using Page = ViewModelFactory::Page;

namespace {

const QString kFeedbackCaption = QStringLiteral("反馈");
const QString kSignInTitle = QStringLiteral("请登录");
const QString kChangePasswordTitle = QStringLiteral("请修改初始密码");
const QString kVirtualBox = QStringLiteral("VirtualBox");

struct MenuPage {
    const char* key;
    Page page;
};
// Feedback has no entry here, so a menu key cannot open it; OnActivate shows that page directly.
constexpr std::array kMenuPages{
    MenuPage{"Printers", Page::Printers}, MenuPage{"Scanner", Page::Scanner},
    MenuPage{"Files", Page::Files},       MenuPage{"MyDevices", Page::MyDevices},
    MenuPage{"Settings", Page::Settings},
};

// Keys match exactly, case included: "Files" gives Page::Files, while "files" gives nothing and
// the click is ignored.
std::optional<Page> pageForKey(const QString& key) {
    for (const MenuPage& entry : kMenuPages) {
        if (key == QLatin1String(entry.key))
            return entry.page;
    }
    return std::nullopt;
}

// One match in either text is enough, so "VirtualBox Host-Only Adapter" is skipped whichever field
// carries it.
bool isVirtualBoxAdapter(const Platform::NetworkInterfaceInfo& info) {
    return info.name.contains(kVirtualBox, Qt::CaseSensitive) ||
           info.description.contains(kVirtualBox, Qt::CaseSensitive);
}

// The dialog host may still hold the view model while its overlay winds down.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

} // namespace

// Marks a sign-in as under way for as long as its coroutine frame lives, however it ends.
class MainViewModel::SignInGate {
public:
    explicit SignInGate(MainViewModel* owner) : owner_(owner) { owner_->signingIn_ = true; }
    // The owner may be deleted while the frame still lives, hence the guarded pointer. Clearing
    // the refresh request too keeps it from leaking into the next sign-in.
    ~SignInGate() {
        if (owner_) {
            owner_->signingIn_ = false;
            owner_->refreshPendingFilesAfterSignIn_ = false;
        }
    }
    SignInGate(const SignInGate&) = delete;
    SignInGate& operator=(const SignInGate&) = delete;

private:
    QPointer<MainViewModel> owner_;
};

MainViewModel::MainViewModel(QObject* parent) : MainViewModel(Dependencies{}, parent) {}

MainViewModel::MainViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), network_(std::move(dependencies.network)), factory_(std::move(dependencies.factory)),
      osDescription_(std::move(dependencies.osDescription)),
      bus_(dependencies.bus ? dependencies.bus : &Mvvm::MessageBus::current()),
      signIn_(dependencies.signIn ? std::move(dependencies.signIn)
                                  : std::make_shared<Services::SignInState>()),
      footerText_(kFeedbackCaption),
      links_(std::make_unique<PrinterLinks::PrinterLinkController>(
          std::move(dependencies.clients), std::move(dependencies.printerLinks),
          [this](const Mvvm::Notice& notice) { return notifications_.show(notice); })) {
    if (!network_)
        network_ = std::make_shared<Platform::QtNetworkInterfaceProvider>();
    // The default factory gets this view model's sign-in state, so its pages see the token once
    // the dialog has stored it.
    if (!factory_)
        factory_ = std::make_shared<DefaultViewModelFactory>(
            DefaultViewModelFactory::PageServices{.signIn = signIn_});
    if (!osDescription_)
        osDescription_ = &OsDescription::current;
    menus_ = new MenuViewModel(bus_, this);
    subscribe();
    feedback_ = new Mvvm::Command([this](const QVariant&) { OnActivate(); }, {}, this);
}

// Defined here, where PrinterLinkController is a complete type, as deleting it through the
// unique_ptr requires.
MainViewModel::~MainViewModel() = default;

void MainViewModel::subscribe() {
    subscriptions_.push_back(bus_->subscribe<QString>(
        BusTopics::MenuClick, [this](const QString& key) { OnRequestNavigation(key); }));
    subscriptions_.push_back(
        bus_->subscribe<QString>(BusTopics::MustLogin, [this](const QString& page) { ShowLogin(page); }));
    subscriptions_.push_back(
        bus_->subscribe<QString>(BusTopics::Toast, [this](const QString& text) { ShowToast(text); }));
}

void MainViewModel::setIsCollapsed(bool value) {
    // An unchanged value stops here, so the footer is rewritten just on a real change: empty when
    // collapsed, the feedback caption when expanded.
    if (!setAndNotify(isCollapsed_, value, this, &MainViewModel::IsCollapsedChanged))
        return;
    setFooterText(value ? QString() : kFeedbackCaption);
}

void MainViewModel::setFooterText(const QString& value) {
    setAndNotify(footerText_, value, this, &MainViewModel::FooterTextChanged);
}

void MainViewModel::setIsLogin(bool value) {
    setAndNotify(isLogin_, value, this, &MainViewModel::IsLoginChanged);
}

void MainViewModel::setNetworkError(bool value) {
    setAndNotify(networkError_, value, this, &MainViewModel::NetworkErrorChanged);
}

void MainViewModel::setNotificationManager(QObject* manager) {
    if (notifications_.set(manager))
        emit NotificationManagerChanged();
}

void MainViewModel::setDialogHost(QObject* host) {
    if (dialogHost_.set(host))
        emit DialogHostChanged();
}

void MainViewModel::RefreshNetwork() {
    QStringList addresses;
    for (const Platform::NetworkInterfaceInfo& info : network_->interfaces()) {
        if (!info.isUp || isVirtualBoxAdapter(info))
            continue;
        for (const QHostAddress& address : info.ipv4Addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                addresses.append(address.toString());
        }
    }
    // Stored even when empty, so addresses from an earlier check do not linger.
    signIn_->myIps = addresses;
    if (!addresses.isEmpty()) {
        setNetworkError(false);
        return;
    }
    setNetworkError(true);
    // Shown on each call that finds no address, not just when the error first appears.
    notifications_.show(Mvvm::Notice{.text = QString::fromUtf8(kNoAddressText),
                                     .kind = Mvvm::NoticeKind::Error,
                                     .duration = Mvvm::Notice::kMissingNetworkDuration,
                                     .showIcon = true,
                                     .showClose = true});
}

void MainViewModel::OnRequestNavigation(const QString& key) {
    // An earlier error is checked again on the click, so a restored connection lets the same click
    // go through.
    if (networkError_) {
        RefreshNetwork();
        if (networkError_)
            return;
    }
    // The key is not kept: after signing in the user has to choose the page again. The text "menu"
    // differs from the pending-files page's name, so this request by itself causes no refresh of
    // that page.
    if (!isLogin_) {
        ShowLogin(QStringLiteral("menu"));
        return;
    }
    if (const std::optional<Page> page = pageForKey(key))
        showPage(*page);
}

void MainViewModel::OnActivate() {
    // Skips the network and sign-in checks that a menu choice passes.
    showPage(Page::Feedback);
}

void MainViewModel::showPage(Page page) {
    setContent(factory_->createPage(page));
}

void MainViewModel::setContent(std::unique_ptr<QObject> page) {
    if (!page)
        return;
    // The Qt parent takes over ownership, so the pointer released below is still deleted with this
    // object if no other page replaces it.
    page->setParent(this);
    // Remembered before the switch, so that the change signal already announces the new page while
    // the old one is still alive.
    QPointer<QObject> previous = content_;
    content_ = page.release();
    emit ContentChanged();
    // Deferred: the page host may still be tearing down the view bound to the old one.
    if (previous)
        previous->deleteLater();
}

void MainViewModel::ShowToast(const QString& text) {
    notifications_.show(Mvvm::Notice{.text = text,
                                     .kind = Mvvm::NoticeKind::Information,
                                     .duration = Mvvm::Notice::kBusToastDuration,
                                     .showIcon = true,
                                     .showClose = true});
}

void MainViewModel::ShowLogin(const QString& page) {
    Mvvm::fireAndForget(ShowLoginAsync(page), "ShowLogin");
}

QCoro::Task<> MainViewModel::ShowLoginAsync(QString page) {
    // The guarded pointer is made here, so the coroutine's frame holds it instead of a bare this.
    return signIn(QPointer<MainViewModel>(this), std::move(page));
}

// Checks the network, shows the sign-in dialog, asks for a new password if the login demands it,
// then sends the refresh and opens the printer links. Leaving early at a failed check or a closed
// dialog skips what follows.
QCoro::Task<> MainViewModel::signIn(QPointer<MainViewModel> self, QString page) {
    if (!self)
        co_return;
    const bool fromPendingFiles = page == BusTopics::PendingFilePage;
    if (self->signingIn_) {
        // A second dialog could only be left by signing in again, and would open a second
        // set of printer links; the open one answers both requests.
        if (fromPendingFiles)
            self->refreshPendingFilesAfterSignIn_ = true;
        spdlog::info("A sign-in is already open; the request from \"{}\" waits for it", page.toStdString());
        co_return;
    }

    self->RefreshNetwork();
    // Passing this test is what makes first() below valid, as it must not be called on an empty
    // list.
    if (self->networkError_)
        co_return;
    self->signIn_->desktopIp = self->signIn_->myIps.first();
    self->signIn_->os = self->osDescription_();

    // The coroutine does not suspend between the signingIn_ test and this point, and the exits
    // above leave the flag untouched. From here the gate's destructor resets it on a normal return
    // and on an exception alike.
    SignInGate gate(self.data());
    self->refreshPendingFilesAfterSignIn_ = fromPendingFiles;

    // The dialog may outlive this view model while its overlay winds down: it holds the state.
    auto received = [state = self->signIn_](const Models::MorvaClientLoginResultVo& result) {
        state->loginResult = result;
    };
    std::unique_ptr<QObject> dialog = self->factory_->createSignInDialog(std::move(received));
    const bool signedIn = co_await showDialog(self, kSignInTitle, std::move(dialog));
    if (!self)
        co_return;
    // A dialog that ends without a sign-in also clears an earlier signed-in state, and menu
    // choices then ask for a sign-in again.
    self->setIsLogin(signedIn);
    if (!signedIn)
        co_return;

    const auto& login = self->signIn_->loginResult;
    // A reply without resetPwd counts as no reset. The password dialog's result is not looked at,
    // so the sign-in goes on however that dialog was closed.
    if (login && login->resetPwd.value_or(false)) {
        co_await showDialog(self, kChangePasswordTitle, self->factory_->createChangePasswordDialog());
        if (!self)
            co_return;
    }

    // The member is read instead of fromPendingFiles, because a request may have joined while the
    // dialog was open: if the menu opened it and the pending-files page asked meanwhile, the local
    // is false but the member is true, and the refresh is sent.
    if (self->refreshPendingFilesAfterSignIn_)
        self->bus_->send<QString>(BusTopics::RefreshAfterLogin, BusTopics::PendingFile);
    self->ConnectToServerAsync();
}

QCoro::Task<bool> MainViewModel::showDialog(QPointer<MainViewModel> self, QString title,
                                            std::unique_ptr<QObject> viewModel) {
    // Takes ownership first, so the view model is released through deleteLater on the exit without
    // a host too. The host is lent a bare pointer, which stays valid until this coroutine ends.
    const std::unique_ptr<QObject, DeleteLater> owned(viewModel.release());
    Mvvm::DialogHost* host = self ? self->dialogHost_.get() : nullptr;
    if (!host) {
        spdlog::warn("No dialog host; the dialog \"{}\" ends without a result", title.toStdString());
        co_return false;
    }
    std::optional<QVariant> result;
    try {
        // A throw leaves the result empty, which the final test turns into false, so callers see a
        // failed dialog as one that was closed.
        result = co_await host->show(title, owned.get(), Mvvm::DialogOptions::blocking());
    } catch (...) {
        Services::logError("Showing the dialog \"" + title.toStdString() + "\" failed");
    }
    // Only a boolean true counts; a dialog closed any other way did not sign anybody in.
    co_return result && result->typeId() == QMetaType::Bool && result->toBool();
}

} // namespace Pelmo::ViewModels

namespace Pelmo::ViewModels {

void MainViewModel::ConnectToServerAsync() {
    // Announced before the work starts, so listeners hear of the request ahead of a possible
    // finish signal.
    emit ConnectToServerRequested();
    Mvvm::fireAndForget(ConnectToServerTask(), "ConnectToServerAsync");
}

QCoro::Task<> MainViewModel::ConnectToServerTask() {
    return connectToServer(QPointer<MainViewModel>(this));
}

QCoro::Task<> MainViewModel::connectToServer(QPointer<MainViewModel> self) {
    spdlog::info("start connect");
    if (!self)
        co_return;
    // Without a true result the finish signal is not sent. The pointer is tested again because the
    // links may take longer than this view model lives.
    const bool everyPrinterTried = co_await self->links_->openLinks(self->signIn_->loginResult);
    if (self && everyPrinterTried)
        emit self->ConnectToServerFinished();
}

QCoro::Task<std::shared_ptr<pelmo::dmtp::TcpDmtpClient>>
MainViewModel::GetTcpDmtpClient(QString userId, QString userName, QString host) {
    // The controller owns the links; this view model keeps no list of its own, and clients() asks
    // the controller as well.
    return links_->openLink(std::move(userId), std::move(userName), std::move(host));
}

std::vector<std::shared_ptr<pelmo::dmtp::TcpDmtpClient>> MainViewModel::clients() const {
    return links_->clients();
}

void MainViewModel::OnFilePluginComplete(const std::string& text) {
    // The controller's handler is static, so this works without touching links_.
    PrinterLinks::PrinterLinkController::OnFilePluginComplete(text);
}

void MainViewModel::OnFileReceived(const PrinterLinks::FileReceivedPluginEventArgs& args) {
    PrinterLinks::PrinterLinkController::OnFileReceived(args);
}

} // namespace Pelmo::ViewModels
