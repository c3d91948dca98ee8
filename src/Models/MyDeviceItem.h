#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace Pelmo::Models {

// A row of the devices page: a computer bound to the account. Like PendingFile, its id
// stays in C++ and the unbind command sends the row's own clientId on the bus.
class MyDeviceItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString computerName READ computer CONSTANT)
    Q_PROPERTY(QString ip READ address CONSTANT)
    Q_PROPERTY(QDateTime lastLoginTime READ lastLogin CONSTANT)
    Q_PROPERTY(QObject* CancelComputer READ cancelComputerCommand CONSTANT)

public:
    explicit MyDeviceItem(QObject* parent = nullptr);

    static std::shared_ptr<MyDeviceItem> fromJson(const nlohmann::json& json);

    QString computer() const { return computerName; }
    QString address() const { return ip; }
    QDateTime lastLogin() const { return lastLoginTime; }
    // The command by which the row asks to be cancelled; the page that shows the row gives
    // it (before the row reaches a view) and it is the row's child.
    QObject* cancelComputerCommand() const { return cancelComputer_; }
    void setCancelComputerCommand(QObject* command) { cancelComputer_ = command; }

    qint64 clientId = 0;
    QString computerName = QStringLiteral("");
    QString ip = QStringLiteral("");
    QDateTime lastLoginTime; // invalid when the reply carried none

private:
    QObject* cancelComputer_ = nullptr;
};

} // namespace Pelmo::Models
