#include "ViewModels/MyDeviceViewViewModel.h"

#include "Services/API.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/PageToasts.h"

namespace Pelmo::ViewModels {

namespace {

// Nothing of the fetch is logged: the REST client has logged its own failures, a success
// without rows leaves the shown list as it was, and another error code empties it.
ListPageRules myDeviceRules() {
    return ListPageRules{.page = BusTopics::MyDevicePage,
                         .cancelTopic = BusTopics::CancelComputer,
                         .listFailed = PageToasts::deviceListFailed(),
                         .otherCodeClearsList = true,
                         .fetchFailureLog = {},
                         .cancelFailureLog = "Failed to cancel computer",
                         .toastAfterRefresh = false,
                         .listensWithoutSignIn = false,
                         .reloadTopic = {},
                         .refreshFailed = std::nullopt};
}

QCoro::Task<std::optional<ListPageViewModel::ListReply>> listDevices(QString token) {
    const auto reply = co_await Services::API::ListComputer(std::move(token));
    co_return ListPageViewModel::listReplyOf(reply);
}

QCoro::Task<bool> cancelComputer(qint64 id) {
    co_return (co_await Services::API::CancelComputer(id)).has_value();
}

} // namespace

MyDeviceViewViewModel::MyDeviceViewViewModel(QObject* parent)
    : MyDeviceViewViewModel(Dependencies{}, parent) {}

MyDeviceViewViewModel::MyDeviceViewViewModel(Dependencies dependencies, QObject* parent)
    : ListPageViewModel(std::move(dependencies), myDeviceRules(), parent) {
    if (const Services::SignInState* state = signIn(); state && state->loginResult) {
        corpName_ = state->loginResult->companyName;
        userName_ = state->loginResult->name + QStringLiteral(" - ") + state->loginResult->dept;
    }
}

QCoro::Task<std::optional<ListPageViewModel::ListReply>> MyDeviceViewViewModel::requestList(QString token) {
    return listDevices(std::move(token));
}

QCoro::Task<bool> MyDeviceViewViewModel::requestCancel(qint64 id) {
    return cancelComputer(id);
}

void MyDeviceViewViewModel::giveCancelCommand(QObject& row) {
    auto& device = static_cast<Models::MyDeviceItem&>(row);
    device.setCancelComputerCommand(cancelCommandFor(device.clientId, &device));
}

} // namespace Pelmo::ViewModels
