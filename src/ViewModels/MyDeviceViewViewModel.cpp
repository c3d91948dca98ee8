#include "ViewModels/MyDeviceViewViewModel.h"

#include "Services/API.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/PageToasts.h"

namespace Pelmo::ViewModels {

namespace {

// Nothing of the fetch is logged: the REST client has logged its own failures, a success
// without rows leaves the shown list as it was, and another error code empties it.
ListPageRules myDeviceRules() {
    return ListPageRules{
        .list = [](QString token) { return listPageReplyOf(Services::API::ListComputer(std::move(token))); },
        .cancel = [](qint64 id) { return answeredAtAll(Services::API::CancelComputer(id)); },
        .page = BusTopics::MyDevicePage,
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

void MyDeviceViewViewModel::giveCancelCommand(QObject& row) {
    auto& device = static_cast<Models::MyDeviceItem&>(row);
    device.setCancelComputerCommand(cancelCommandFor(device.clientId, &device));
}

} // namespace Pelmo::ViewModels
