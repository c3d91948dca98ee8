#include "ViewModels/MyDeviceViewViewModel.h"

#include "Core/GlobalData.h"
#include "Logging/LogError.h"
#include "Mvvm/AssignIfChanged.h"
#include "Mvvm/FireAndForget.h"
#include "Services/API.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/PageToasts.h"

#include <utility>

namespace Pelmo::ViewModels {

namespace {

constexpr qint32 kSuccess = 0;
constexpr qint32 kSignInExpired = 35003;

} // namespace

MyDeviceViewViewModel::MyDeviceViewViewModel(QObject* parent)
    : MyDeviceViewViewModel(Dependencies{}, parent) {}

MyDeviceViewViewModel::MyDeviceViewViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), bus_(dependencies.bus ? dependencies.bus : &Mvvm::MessageBus::current()) {
    if (const auto& signIn = GlobalData::loginResult) {
        corpName_ = signIn->companyName;
        userName_ = signIn->name + QStringLiteral(" - ") + signIn->dept;
        listensWhenShown_ = true;
    }
    refreshDevices_ = new Mvvm::AsyncCommand([this](const QVariant&) { return FetchPendingFiles(); }, this);
}

QList<QObject*> MyDeviceViewViewModel::deviceObjects() const {
    QList<QObject*> rows;
    rows.reserve(static_cast<qsizetype>(devices_.size()));
    for (const auto& row : devices_)
        rows.append(row.get());
    return rows;
}

void MyDeviceViewViewModel::setToastManager(QObject* manager) {
    if (toasts_.set(manager))
        emit ToastManagerChanged();
}

void MyDeviceViewViewModel::Activate() {
    if (listensWhenShown_ && !isListening()) {
        subscriptions_.push_back(bus_->subscribe<qint64>(BusTopics::CancelComputer, [this](const qint64& id) {
            Mvvm::fireAndForget(CancelComputer(id), "CancelComputer");
        }));
    }
    refreshDevices_->execute();
}

void MyDeviceViewViewModel::Deactivate() {
    subscriptions_.clear();
}

QCoro::Task<> MyDeviceViewViewModel::FetchPendingFiles() {
    return fetch(QPointer<MyDeviceViewViewModel>(this));
}

QCoro::Task<> MyDeviceViewViewModel::CancelComputer(qint64 id) {
    return cancel(QPointer<MyDeviceViewViewModel>(this), id);
}

QCoro::Task<> MyDeviceViewViewModel::fetch(QPointer<MyDeviceViewViewModel> self) {
    if (!self)
        co_return;
    const auto& signIn = GlobalData::loginResult;
    if (!signIn || signIn->token.trimmed().isEmpty()) {
        self->bus_->send<QString>(BusTopics::MyDevicePage, BusTopics::MustLogin);
        co_return;
    }
    const QString token = signIn->token;

    self->setIsLoading(true);
    // Nothing here is logged: the REST client has logged its own failures, and a success
    // without rows leaves the shown list as it was.
    try {
        auto reply = co_await Services::API::ListComputer(token);
        if (!self)
            co_return;
        if (!reply)
            self->toasts_.show(PageToasts::deviceListFailed());
        else if (reply->code == kSuccess && reply->data)
            self->setDevices(std::move(*reply->data));
        else if (reply->code == kSignInExpired)
            self->bus_->send<QString>(BusTopics::MyDevicePage, BusTopics::MustLogin);
        else if (reply->code != kSuccess)
            self->setDevices({});
    } catch (...) {
    }
    if (self)
        self->setIsLoading(false);
}

QCoro::Task<> MyDeviceViewViewModel::cancel(QPointer<MyDeviceViewViewModel> self, qint64 id) {
    if (!self)
        co_return;
    self->setIsLoading(true);
    std::exception_ptr error;
    bool answered = false;
    try {
        answered = (co_await Services::API::CancelComputer(id)).has_value();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Services::logError("Failed to cancel computer", error);
    if (!self)
        co_return;
    // Not the refresh command, which refuses to start while the page's first fetch runs.
    if (!error)
        Mvvm::fireAndForget(fetch(self), "RefreshDevices");
    if (!self)
        co_return;
    // Without any answer nothing was unbound as far as we know; an answer of any code counts,
    // and the refreshed list shows what the service did.
    self->toasts_.show(error || !answered ? PageToasts::cancelFailed() : PageToasts::cancelled());
    self->setIsLoading(false);
}

void MyDeviceViewViewModel::setIsLoading(bool value) {
    Mvvm::setAndNotify(isLoading_, value, this, &MyDeviceViewViewModel::IsLoadingChanged);
}

void MyDeviceViewViewModel::setDevices(Models::MyDeviceList devices) {
    // The old rows outlive the notification, so a view still holding one is never left with
    // a dangling row while it rebinds.
    const Models::MyDeviceList previous = std::exchange(devices_, std::move(devices));
    emit DevicesChanged();
}

} // namespace Pelmo::ViewModels
