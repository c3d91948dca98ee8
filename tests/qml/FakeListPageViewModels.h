#pragma once

#include "FakePageViewModel.h"
#include "Models/MyDeviceItem.h"
#include "Models/PendingFile.h"
#include "Mvvm/Command.h"
#include "Mvvm/MessageBus.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtAlgorithms>
#include <QtQml/qqmlregistration.h>

namespace PelmoTest {

// The printers page's members: rows are real PrinterItem gadgets; the two commands record
// what the page sent them. Like the real one, it takes no toasts and no activation.
class PrintersViewViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList Printers READ printers NOTIFY PrintersChanged)
    Q_PROPERTY(QString MacPrinterUri MEMBER macPrinterUri_ NOTIFY MacPrinterUriChanged)
    Q_PROPERTY(bool ShowMacHelp MEMBER showMacHelp_ NOTIFY ShowMacHelpChanged)
    Q_PROPERTY(Pelmo::Mvvm::Command* AddPrinter READ addPrinter CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::Command* OpenMacHelpPage READ openMacHelpPage CONSTANT)
    Q_PROPERTY(QStringList addRequests MEMBER addRequests_ NOTIFY requestsChanged)
    Q_PROPERTY(int helpPageRuns MEMBER helpPageRuns_ NOTIFY requestsChanged)

public:
    explicit PrintersViewViewModel(QObject* parent = nullptr);

    QVariantList printers() const { return printers_; }
    Pelmo::Mvvm::Command* addPrinter() const { return addPrinter_; }
    Pelmo::Mvvm::Command* openMacHelpPage() const { return openMacHelpPage_; }

    // A row as the view model builds it: the share path comes from the address and name.
    Q_INVOKABLE void appendPrinter(const QString& name, const QString& address, int status);

signals:
    void PrintersChanged();
    void MacPrinterUriChanged();
    void ShowMacHelpChanged();
    void requestsChanged();

private:
    QVariantList printers_;
    QString macPrinterUri_;
    bool showMacHelp_ = false;
    QStringList addRequests_;
    int helpPageRuns_ = 0;
    Pelmo::Mvvm::Command* addPrinter_;
    Pelmo::Mvvm::Command* openMacHelpPage_;
};

// What the two list pages share: loading state, activation, and the ids their real rows sent
// on the process-wide bus under `topic`, recorded as text in C++ so that a 64-bit id is
// compared exactly.
class FakeListPageViewModel : public FakePageViewModel {
    Q_OBJECT
    Q_PROPERTY(bool IsLoading MEMBER isLoading_ NOTIFY IsLoadingChanged)
    Q_PROPERTY(QStringList sentIds MEMBER sentIds_ NOTIFY sentIdsChanged)

public:
    FakeListPageViewModel(const QString& topic, QObject* parent);

signals:
    void IsLoadingChanged();
    void sentIdsChanged();

private:
    bool isLoading_ = false;
    QStringList sentIds_;
    Pelmo::Mvvm::MessageBus::Subscription subscription_;
};

class PendingFileViewViewModel : public FakeListPageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<QObject*> Files READ files NOTIFY FilesChanged)

public:
    explicit PendingFileViewViewModel(QObject* parent = nullptr);

    QList<QObject*> files() const { return files_; }

    // `id` is decimal text, read in C++: a 64-bit id never passes through a script number.
    Q_INVOKABLE void appendFile(const QString& id, const QString& document, const QDateTime& submitTime);
    // Replaces the rows with none and deletes the old ones once the view was told, as the
    // real view model does.
    Q_INVOKABLE void clearRows();

signals:
    void FilesChanged();

private:
    QList<QObject*> files_;
};

class MyDeviceViewViewModel : public FakeListPageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString CorpName MEMBER corpName_ CONSTANT)
    Q_PROPERTY(QString UserName MEMBER userName_ CONSTANT)
    Q_PROPERTY(QList<QObject*> Devices READ devices NOTIFY DevicesChanged)

public:
    explicit MyDeviceViewViewModel(QObject* parent = nullptr);

    QList<QObject*> devices() const { return devices_; }

    Q_INVOKABLE void appendDevice(const QString& id, const QString& computerName, const QDateTime& lastLogin);
    Q_INVOKABLE void clearRows();

signals:
    void DevicesChanged();

private:
    QString corpName_ = QStringLiteral("Acme 打印服务");
    QString userName_ = QStringLiteral("Zhang - Sales");
    QList<QObject*> devices_;
};

} // namespace PelmoTest
