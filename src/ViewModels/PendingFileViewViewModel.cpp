#include "ViewModels/PendingFileViewViewModel.h"

#include "Services/API.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/PageToasts.h"

namespace Pelmo::ViewModels {

namespace {

// A success without rows says nothing about the jobs: the shown list stays, and the fetch
// counts as failed. The refresh command's failures are shown too.
ListPageRules pendingFileRules() {
    return ListPageRules{
        .list =
            [](QString token) { return listPageReplyOf(Services::API::ListPendingFiles(std::move(token))); },
        .cancel = [](qint64 id) { return answeredAtAll(Services::API::CancelJob(id)); },
        .page = BusTopics::PendingFilePage,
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

} // namespace

PendingFileViewViewModel::PendingFileViewViewModel(QObject* parent)
    : PendingFileViewViewModel(Dependencies{}, parent) {}

PendingFileViewViewModel::PendingFileViewViewModel(Dependencies dependencies, QObject* parent)
    : ListPageViewModel(std::move(dependencies), pendingFileRules(), parent) {}

void PendingFileViewViewModel::giveCancelCommand(QObject& row) {
    auto& job = static_cast<Models::PendingFile&>(row);
    job.setCancelJobCommand(cancelCommandFor(job.Id, &job));
}

} // namespace Pelmo::ViewModels
