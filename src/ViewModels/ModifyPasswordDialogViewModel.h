#pragma once

#include <QObject>
#include <QVariant>

namespace Pelmo::ViewModels {

// The change-password dialog that follows a sign-in whose account still has its initial
// password. The dialog host closes the overlay when RequestClose is raised.
class ModifyPasswordDialogViewModel : public QObject {
    Q_OBJECT

public:
    explicit ModifyPasswordDialogViewModel(QObject* parent = nullptr);

    // Closes the dialog without a result; the host calls it when the dialog goes away otherwise.
    Q_INVOKABLE void Close();

signals:
    void RequestClose(QObject* sender, const QVariant& result);
};

} // namespace Pelmo::ViewModels
