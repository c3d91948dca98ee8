#pragma once

#include "Models/ApiResult.h"
#include "ViewModels/ListPageViewModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

namespace Pelmo::ViewModels {

// The bound-computers page: lists the computers bound to the account and unbinds one when a
// row asks on the bus. Only a page made while somebody is signed in listens.
class MyDeviceViewViewModel : public ListPageViewModel {
    Q_OBJECT
    Q_PROPERTY(QString CorpName READ corpName CONSTANT)
    Q_PROPERTY(QString UserName READ userName CONSTANT)
    Q_PROPERTY(QList<QObject*> Devices READ deviceObjects NOTIFY DevicesChanged)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* RefreshDevices READ refreshDevices CONSTANT)

public:
    explicit MyDeviceViewViewModel(QObject* parent = nullptr);
    explicit MyDeviceViewViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QString corpName() const { return corpName_; }
    QString userName() const { return userName_; }
    Models::MyDeviceList devices() const { return rowsAs<Models::MyDeviceItem>(); }
    QList<QObject*> deviceObjects() const { return rowObjects(); }
    Mvvm::AsyncCommand* refreshDevices() const { return refreshCommand(); }

    // Fetches the devices (the name is the page's historical one).
    QCoro::Task<> FetchPendingFiles() { return fetchNow(); }
    // Awaits the unbind rather than holding the UI thread through its retries.
    QCoro::Task<> CancelComputer(qint64 id) { return cancelNow(id); }

signals:
    void DevicesChanged();

protected:
    void giveCancelCommand(QObject& row) override;
    void notifyRowsChanged() override { emit DevicesChanged(); }

private:
    QString corpName_ = QStringLiteral("");
    QString userName_ = QStringLiteral("");
};

} // namespace Pelmo::ViewModels
