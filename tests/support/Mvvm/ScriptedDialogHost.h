#pragma once

#include "Mvvm/DialogHost.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace Pelmo::Mvvm {

// A dialog host for view-model tests: records every request and keeps the caller waiting
// until the test closes the dialog, or answers at once with a preset result.
class ScriptedDialogHost : public QObject, public DialogHost {
    Q_OBJECT
    Q_INTERFACES(Pelmo::Mvvm::DialogHost)

public:
    struct Request {
        QString title;
        QPointer<QObject> viewModel;
        DialogOptions options;
    };

    using QObject::QObject;

    QCoro::Task<std::optional<QVariant>> show(QString title, QObject* viewModel,
                                              DialogOptions options) override;

    // Every later show() completes at once with `result` instead of waiting.
    void answerImmediately(std::optional<QVariant> result);
    // Every later show() waits for close() again.
    void waitForClose() { immediate_.reset(); }
    // Completes the dialogs that are waiting, all with `result`.
    void close(std::optional<QVariant> result);

    const QList<Request>& requests() const { return requests_; }
    int openCount() const { return open_; }

signals:
    void closed();

private:
    QList<Request> requests_;
    std::optional<std::optional<QVariant>> immediate_;
    std::optional<QVariant> closedWith_;
    int open_ = 0;
};

} // namespace Pelmo::Mvvm
