#pragma once

#include "Models/ApiResult.h"
#include "Mvvm/AsyncCommand.h"
#include "Mvvm/MessageBus.h"
#include "Mvvm/SinkHolder.h"
#include "Mvvm/ToastSink.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace Pelmo::ViewModels {

// The bound-computers page: lists the computers bound to the account and unbinds one when a
// row asks on the bus. Only a page made while somebody is signed in listens, and only while
// it is shown (between Activate and Deactivate).
class MyDeviceViewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString CorpName READ corpName CONSTANT)
    Q_PROPERTY(QString UserName READ userName CONSTANT)
    Q_PROPERTY(QList<QObject*> Devices READ deviceObjects NOTIFY DevicesChanged)
    Q_PROPERTY(bool IsLoading READ isLoading NOTIFY IsLoadingChanged)
    Q_PROPERTY(QObject* ToastManager READ toastManager WRITE setToastManager NOTIFY ToastManagerChanged)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* RefreshDevices READ refreshDevices CONSTANT)

public:
    struct Dependencies {
        Mvvm::MessageBus* bus = nullptr; // the process-wide one when empty; must outlive the view model
    };

    explicit MyDeviceViewViewModel(QObject* parent = nullptr);
    explicit MyDeviceViewViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QString corpName() const { return corpName_; }
    QString userName() const { return userName_; }
    const Models::MyDeviceList& devices() const { return devices_; }
    QList<QObject*> deviceObjects() const;
    bool isLoading() const { return isLoading_; }
    QObject* toastManager() const { return toasts_.object(); }
    void setToastManager(QObject* manager);
    Mvvm::AsyncCommand* refreshDevices() const { return refreshDevices_; }
    bool isListening() const { return !subscriptions_.empty(); }

    // The view calls these when its page is shown and when it is left.
    Q_INVOKABLE void Activate();
    Q_INVOKABLE void Deactivate();

    // Fetches the devices (the name is the page's historical one).
    QCoro::Task<> FetchPendingFiles();
    // Awaits the unbind rather than holding the UI thread through its retries.
    QCoro::Task<> CancelComputer(qint64 id);

signals:
    void DevicesChanged();
    void IsLoadingChanged();
    void ToastManagerChanged();

private:
    // Static with a guarded self: the page may be replaced while a call is in flight.
    static QCoro::Task<> fetch(QPointer<MyDeviceViewViewModel> self);
    static QCoro::Task<> cancel(QPointer<MyDeviceViewViewModel> self, qint64 id);

    void setIsLoading(bool value);
    void setDevices(Models::MyDeviceList devices);

    Mvvm::MessageBus* bus_;
    bool listensWhenShown_ = false;
    QString corpName_ = QStringLiteral("");
    QString userName_ = QStringLiteral("");
    Models::MyDeviceList devices_;
    bool isLoading_ = false;
    Mvvm::SinkHolder<Mvvm::ToastSink> toasts_;
    Mvvm::AsyncCommand* refreshDevices_;
    std::vector<Mvvm::MessageBus::Subscription> subscriptions_;
};

} // namespace Pelmo::ViewModels
