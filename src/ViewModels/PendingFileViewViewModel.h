#pragma once

#include "Models/ApiResult.h"
#include "Mvvm/AsyncCommand.h"
#include "Mvvm/MessageBus.h"
#include "Mvvm/SinkHolder.h"
#include "Mvvm/ToastSink.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <vector>

namespace Pelmo::ViewModels {

// The pending print jobs page: lists the signed-in user's jobs and cancels one when a row
// asks on the bus. It answers the bus only while its page is shown (between Activate and
// Deactivate), so a page left earlier never cancels anything.
class PendingFileViewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> Files READ fileObjects NOTIFY FilesChanged)
    Q_PROPERTY(bool IsLoading READ isLoading NOTIFY IsLoadingChanged)
    Q_PROPERTY(QObject* ToastManager READ toastManager WRITE setToastManager NOTIFY ToastManagerChanged)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* RefreshFile READ refreshFile CONSTANT)

public:
    struct Dependencies {
        Mvvm::MessageBus* bus = nullptr; // the process-wide one when empty; must outlive the view model
    };

    explicit PendingFileViewViewModel(QObject* parent = nullptr);
    explicit PendingFileViewViewModel(Dependencies dependencies, QObject* parent = nullptr);

    const Models::PendingFileList& files() const { return files_; }
    QList<QObject*> fileObjects() const;
    bool isLoading() const { return isLoading_; }
    QObject* toastManager() const { return toasts_.object(); }
    void setToastManager(QObject* manager);
    Mvvm::AsyncCommand* refreshFile() const { return refreshFile_; }
    bool isActive() const { return !subscriptions_.empty(); }

    // The view calls these when its page is shown and when it is left.
    Q_INVOKABLE void Activate();
    Q_INVOKABLE void Deactivate();

    QCoro::Task<> FetchPendingFiles();
    QCoro::Task<> CancelJob(qint64 id);

signals:
    void FilesChanged();
    void IsLoadingChanged();
    void ToastManagerChanged();

private:
    // Static with a guarded self: the page may be replaced while a call is in flight.
    static QCoro::Task<> fetch(QPointer<PendingFileViewViewModel> self);
    static QCoro::Task<> cancel(QPointer<PendingFileViewViewModel> self, qint64 id);
    static QCoro::Task<> refreshForCancel(QPointer<PendingFileViewViewModel> self);
    static QCoro::Task<> refreshAfterSignIn(QPointer<PendingFileViewViewModel> self);

    void setIsLoading(bool value);
    void setFiles(Models::PendingFileList files);
    void showToast(const Mvvm::Notice& notice) const;

    Mvvm::MessageBus* bus_;
    Models::PendingFileList files_;
    bool isLoading_ = false;
    Mvvm::SinkHolder<Mvvm::ToastSink> toasts_;
    Mvvm::AsyncCommand* refreshFile_;
    std::vector<Mvvm::MessageBus::Subscription> subscriptions_;
};

} // namespace Pelmo::ViewModels
