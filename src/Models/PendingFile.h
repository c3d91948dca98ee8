#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace Pelmo::Models {

// A row of the pending-jobs page. Its id stays in C++: the cancel command sends the row's
// own Id on the bus, so a 64-bit id never passes through a QML number.
class PendingFile : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint32 JobId READ jobId CONSTANT)
    Q_PROPERTY(QString document READ documentName CONSTANT)
    Q_PROPERTY(QDateTime SubmitTime READ submitTime CONSTANT)
    Q_PROPERTY(QObject* CancelJob READ cancelJobCommand CONSTANT)

public:
    explicit PendingFile(QObject* parent = nullptr);

    static std::shared_ptr<PendingFile> fromJson(const nlohmann::json& json);

    qint32 jobId() const { return JobId; }
    QString documentName() const { return document; }
    QDateTime submitTime() const { return SubmitTime; }
    // The command by which the row asks to be cancelled; the page that shows the row gives
    // it (before the row reaches a view) and it is the row's child.
    QObject* cancelJobCommand() const { return cancelJob_; }
    void setCancelJobCommand(QObject* command) { cancelJob_ = command; }

    qint64 Id = 0;
    qint32 JobId = 0;
    QString document = QStringLiteral("");
    QDateTime SubmitTime; // invalid when the reply carried none

private:
    QObject* cancelJob_ = nullptr;
};

} // namespace Pelmo::Models
