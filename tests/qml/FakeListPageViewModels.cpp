/*
 * Backs the list pages with rows that a test adds by hand. Each file or device row gets a cancel
 * command built from the message bus, a topic and the row's id, while the page's base class
 * subscribes to the same topic and records the ids that arrive. The printers page has no such rows
 * and records its command runs directly.
 */
#include "FakeListPageViewModels.h"

#include "Models/PrinterItem.h"
#include "ViewModels/RowCancelCommand.h"

#include <utility>

namespace PelmoTest {

PrintersViewViewModel::PrintersViewViewModel(QObject* parent)
    : QObject(parent), addPrinter_(new Pelmo::Mvvm::Command(
                           [this](const QVariant& parameter) {
                               // A parameter that has no text form is recorded as an empty string,
                               // so the list still grows by one for each run.
                               addRequests_.append(parameter.toString());
                               emit requestsChanged();
                           },
                           {}, this)),
      openMacHelpPage_(new Pelmo::Mvvm::Command(
          [this](const QVariant&) {
              ++helpPageRuns_;
              emit requestsChanged();
          },
          {}, this)) {}

void PrintersViewViewModel::appendPrinter(const QString& name, const QString& address, int status) {
    // Printers are stored as values inside a QVariant, so unlike the rows below they need no owner
    // and no deletion.
    printers_.append(QVariant::fromValue(Pelmo::Models::PrinterItem(name, address, status)));
    emit PrintersChanged();
}

FakeListPageViewModel::FakeListPageViewModel(const QString& topic, QObject* parent)
    : FakePageViewModel(parent),
      subscription_(Pelmo::Mvvm::MessageBus::current().subscribe<qint64>(topic, [this](const qint64& id) {
          // Kept as text because a QML number is a double and exact only up to 2^53:
          // 9007199254740993 would come out as 9007199254740992.
          sentIds_.append(QString::number(id));
          emit sentIdsChanged();
      })) {}

// The topic must equal the one given to the row command in appendFile, or no id would be recorded.
PendingFileViewViewModel::PendingFileViewViewModel(QObject* parent)
    : FakeListPageViewModel(QStringLiteral("CancelJob"), parent) {}

void PendingFileViewViewModel::appendFile(const QString& id, const QString& document,
                                          const QDateTime& submitTime) {
    auto* row = new Pelmo::Models::PendingFile(this);
    // Set before the command is made, which is built from this id. Text that is not a number gives
    // 0.
    row->Id = id.toLongLong();
    row->document = document;
    row->SubmitTime = submitTime;
    row->setCancelJobCommand(Pelmo::ViewModels::makeRowCancelCommand(
        Pelmo::Mvvm::MessageBus::current(), QStringLiteral("CancelJob"), row->Id, row));
    files_.append(row);
    emit FilesChanged();
}

void PendingFileViewViewModel::clearRows() {
    // The list is emptied and announced before the rows are deleted, so that bindings let go of
    // them first; the other order would leave the view with pointers to freed objects.
    const QList<QObject*> previous = std::exchange(files_, {});
    emit FilesChanged();
    qDeleteAll(previous);
}

MyDeviceViewViewModel::MyDeviceViewViewModel(QObject* parent)
    : FakeListPageViewModel(QStringLiteral("CancelComputer"), parent) {}

void MyDeviceViewViewModel::appendDevice(const QString& id, const QString& computerName,
                                         const QDateTime& lastLogin) {
    auto* row = new Pelmo::Models::MyDeviceItem(this);
    row->clientId = id.toLongLong();
    row->computerName = computerName;
    row->lastLoginTime = lastLogin;
    row->setCancelComputerCommand(Pelmo::ViewModels::makeRowCancelCommand(
        Pelmo::Mvvm::MessageBus::current(), QStringLiteral("CancelComputer"), row->clientId, row));
    // Appended only once its fields and command are set, so the view never meets a half-filled
    // row.
    devices_.append(row);
    emit DevicesChanged();
}

void MyDeviceViewViewModel::clearRows() {
    // Same order as for the files: detach, announce, then delete.
    const QList<QObject*> previous = std::exchange(devices_, {});
    emit DevicesChanged();
    qDeleteAll(previous);
}

} // namespace PelmoTest
