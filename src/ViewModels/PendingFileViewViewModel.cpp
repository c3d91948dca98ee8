#include "ViewModels/PendingFileViewViewModel.h"

#include "Services/API.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/PageToasts.h"

namespace Pelmo::ViewModels {

namespace {

// A success without rows says nothing about the jobs: the shown list stays, and the fetch
// counts as failed. The refresh command's failures are shown too.
ListPageRules pendingFileRules() {
    return ListPageRules{.page = BusTopics::PendingFilePage,
                         .cancelTopic = BusTopics::CancelJob,
                         .listFailed = PageToasts::fileListFailed(),
                         .otherCodeClearsList = false,
                         .fetchFailureLog = "Failed to fetch pending files",
                         .cancelFailureLog = "Failed to cancel job",
                         .toastAfterRefresh = true,
                         .listensWithoutSignIn = true,
                         .reloadTopic = BusTopics::PendingFile,
                         .refreshFailed = PageToasts::loadFilesFailed()};
}

QCoro::Task<std::optional<ListPageViewModel::ListReply>> listJobs(QString token) {
    const auto reply = co_await Services::API::ListPendingFiles(std::move(token));
    co_return ListPageViewModel::listReplyOf(reply);
}

QCoro::Task<bool> cancelJob(qint64 id) {
    co_return (co_await Services::API::CancelJob(id)).has_value();
}

} // namespace

PendingFileViewViewModel::PendingFileViewViewModel(QObject* parent)
    : PendingFileViewViewModel(Dependencies{}, parent) {}

PendingFileViewViewModel::PendingFileViewViewModel(Dependencies dependencies, QObject* parent)
    : ListPageViewModel(std::move(dependencies), pendingFileRules(), parent) {}

QCoro::Task<std::optional<ListPageViewModel::ListReply>>
PendingFileViewViewModel::requestList(QString token) {
    return listJobs(std::move(token));
}

QCoro::Task<bool> PendingFileViewViewModel::requestCancel(qint64 id) {
    return cancelJob(id);
}

void PendingFileViewViewModel::giveCancelCommand(QObject& row) {
    auto& job = static_cast<Models::PendingFile&>(row);
    job.setCancelJobCommand(cancelCommandFor(job.Id, &job));
}

} // namespace Pelmo::ViewModels
