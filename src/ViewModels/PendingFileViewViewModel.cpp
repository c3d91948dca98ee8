#include "ViewModels/PendingFileViewViewModel.h"

#include "Core/GlobalData.h"
#include "Logging/LogError.h"
#include "Mvvm/AssignIfChanged.h"
#include "Mvvm/FireAndForget.h"
#include "Services/API.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/PageToasts.h"

#include <stdexcept>
#include <utility>

namespace Pelmo::ViewModels {

namespace {

constexpr qint32 kSuccess = 0;
constexpr qint32 kSignInExpired = 35003;

} // namespace

PendingFileViewViewModel::PendingFileViewViewModel(QObject* parent)
    : PendingFileViewViewModel(Dependencies{}, parent) {}

PendingFileViewViewModel::PendingFileViewViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), bus_(dependencies.bus ? dependencies.bus : &Mvvm::MessageBus::current()) {
    Mvvm::AsyncCommand::Options options;
    // The command owns no state of its own: it lives and dies with this page.
    options.onError = [this](std::exception_ptr error) {
        Services::logError("Command failed", error);
        showToast(PageToasts::loadFilesFailed());
    };
    refreshFile_ = new Mvvm::AsyncCommand([this](const QVariant&) { return FetchPendingFiles(); }, this,
                                          std::move(options));
}

QList<QObject*> PendingFileViewViewModel::fileObjects() const {
    QList<QObject*> rows;
    rows.reserve(static_cast<qsizetype>(files_.size()));
    for (const auto& row : files_)
        rows.append(row.get());
    return rows;
}

void PendingFileViewViewModel::setToastManager(QObject* manager) {
    if (toasts_.set(manager))
        emit ToastManagerChanged();
}

void PendingFileViewViewModel::Activate() {
    if (!isActive()) {
        subscriptions_.push_back(bus_->subscribe<QString>(BusTopics::PendingFile, [this](const QString&) {
            Mvvm::fireAndForget(refreshAfterSignIn(QPointer<PendingFileViewViewModel>(this)),
                                "RefreshAfterLogin");
        }));
        subscriptions_.push_back(bus_->subscribe<qint64>(BusTopics::CancelJob, [this](const qint64& id) {
            Mvvm::fireAndForget(CancelJob(id), "CancelJob");
        }));
    }
    refreshFile_->execute();
}

void PendingFileViewViewModel::Deactivate() {
    subscriptions_.clear();
}

QCoro::Task<> PendingFileViewViewModel::FetchPendingFiles() {
    return fetch(QPointer<PendingFileViewViewModel>(this));
}

QCoro::Task<> PendingFileViewViewModel::CancelJob(qint64 id) {
    return cancel(QPointer<PendingFileViewViewModel>(this), id);
}

QCoro::Task<> PendingFileViewViewModel::fetch(QPointer<PendingFileViewViewModel> self) {
    if (!self)
        co_return;
    const auto& signIn = GlobalData::loginResult;
    if (!signIn || signIn->token.trimmed().isEmpty()) {
        self->bus_->send<QString>(BusTopics::PendingFilePage, BusTopics::MustLogin);
        co_return;
    }
    const QString token = signIn->token;

    self->setIsLoading(true);
    try {
        auto reply = co_await Services::API::ListPendingFiles(token);
        if (!self)
            co_return;
        if (!reply) {
            self->showToast(PageToasts::fileListFailed());
        } else if (reply->code == kSuccess) {
            // A success without rows says nothing about the jobs: the shown list stays.
            if (!reply->data)
                throw std::runtime_error("the job list reply carries no rows");
            self->setFiles(std::move(*reply->data));
        } else if (reply->code == kSignInExpired) {
            self->bus_->send<QString>(BusTopics::PendingFilePage, BusTopics::MustLogin);
        }
    } catch (...) {
        Services::logError("Failed to fetch pending files");
    }
    if (self)
        self->setIsLoading(false);
}

QCoro::Task<> PendingFileViewViewModel::cancel(QPointer<PendingFileViewViewModel> self, qint64 id) {
    if (!self)
        co_return;
    self->setIsLoading(true);
    std::exception_ptr error;
    bool answered = false;
    try {
        answered = (co_await Services::API::CancelJob(id)).has_value();
        if (self)
            co_await refreshForCancel(self);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Services::logError("Failed to cancel job", error);
    if (!self)
        co_return;
    // Without any answer nothing was cancelled as far as we know; the refreshed list shows
    // the rest. An answer of any code counts: the list shows what the service did.
    self->showToast(error || !answered ? PageToasts::cancelFailed() : PageToasts::cancelled());
    self->setIsLoading(false);
}

// The refresh command's work without the command, which refuses to start while the page's
// first fetch still runs; its failures are reported as the command's are.
QCoro::Task<> PendingFileViewViewModel::refreshForCancel(QPointer<PendingFileViewViewModel> self) {
    std::exception_ptr error;
    try {
        co_await fetch(self);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    Services::logError("Command failed", error);
    if (self)
        self->showToast(PageToasts::loadFilesFailed());
}

QCoro::Task<> PendingFileViewViewModel::refreshAfterSignIn(QPointer<PendingFileViewViewModel> self) {
    try {
        co_await fetch(self);
    } catch (...) {
        Services::logError("处理待处理文件失败");
    }
}

void PendingFileViewViewModel::setIsLoading(bool value) {
    Mvvm::setAndNotify(isLoading_, value, this, &PendingFileViewViewModel::IsLoadingChanged);
}

void PendingFileViewViewModel::setFiles(Models::PendingFileList files) {
    // The old rows outlive the notification, so a view still holding one is never left with
    // a dangling row while it rebinds.
    const Models::PendingFileList previous = std::exchange(files_, std::move(files));
    emit FilesChanged();
}

void PendingFileViewViewModel::showToast(const Mvvm::Notice& notice) const {
    toasts_.show(notice);
}

} // namespace Pelmo::ViewModels
