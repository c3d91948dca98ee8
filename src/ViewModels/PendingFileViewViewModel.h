#pragma once

#include "Models/ApiResult.h"
#include "ViewModels/ListPageViewModel.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

namespace Pelmo::ViewModels {

// The pending print jobs page: lists the signed-in user's jobs and cancels one when a row
// asks on the bus; the shown page also reloads after the sign-in it asked for.
class PendingFileViewViewModel : public ListPageViewModel {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> Files READ fileObjects NOTIFY FilesChanged)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* RefreshFile READ refreshFile CONSTANT)

public:
    explicit PendingFileViewViewModel(QObject* parent = nullptr);
    explicit PendingFileViewViewModel(Dependencies dependencies, QObject* parent = nullptr);

    Models::PendingFileList files() const { return rowsAs<Models::PendingFile>(); }
    QList<QObject*> fileObjects() const { return rowObjects(); }
    Mvvm::AsyncCommand* refreshFile() const { return refreshCommand(); }
    bool isActive() const { return isListening(); }

    QCoro::Task<> FetchPendingFiles() { return fetchNow(); }
    QCoro::Task<> CancelJob(qint64 id) { return cancelNow(id); }

signals:
    void FilesChanged();

protected:
    void giveCancelCommand(QObject& row) override;
    void notifyRowsChanged() override { emit FilesChanged(); }
};

} // namespace Pelmo::ViewModels
