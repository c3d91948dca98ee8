#pragma once

#include "Mvvm/AsyncCommand.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace Pelmo::ViewModels {

// The change-password dialog that follows a sign-in whose account still has its initial
// password. The service offers no call for it yet: confirming waits a moment and closes the
// dialog. The passwords are held only while the dialog lives and never logged. The dialog
// host closes the overlay when RequestClose is raised.
class ModifyPasswordDialogViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString OldPassword READ oldPassword WRITE setOldPassword NOTIFY OldPasswordChanged)
    Q_PROPERTY(QString NewPassword READ newPassword WRITE setNewPassword NOTIFY NewPasswordChanged)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* OK READ ok CONSTANT)
    Q_PROPERTY(bool IsLoading READ isLoading NOTIFY IsLoadingChanged)

public:
    static constexpr std::chrono::milliseconds kChangeDelay{1000};
    using Wait = std::function<QCoro::Task<>()>;

    explicit ModifyPasswordDialogViewModel(QObject* parent = nullptr);
    // `changeDelay` replaces the one-second wait (tests shorten it).
    explicit ModifyPasswordDialogViewModel(std::chrono::milliseconds changeDelay, QObject* parent = nullptr);
    // `wait` replaces the whole wait (tests make it fail).
    explicit ModifyPasswordDialogViewModel(Wait wait, QObject* parent = nullptr);

    QString oldPassword() const { return oldPassword_; }
    void setOldPassword(const QString& value);
    QString newPassword() const { return newPassword_; }
    void setNewPassword(const QString& value);
    Mvvm::AsyncCommand* ok() const { return ok_; }
    bool isLoading() const { return isLoading_; }

    QCoro::Task<> TryChange();

    // Closes the dialog without a result; the host calls it when the dialog goes away otherwise.
    Q_INVOKABLE void Close();

signals:
    void OldPasswordChanged();
    void NewPasswordChanged();
    void IsLoadingChanged();
    void RequestClose(QObject* sender, const QVariant& result);

private:
    static QCoro::Task<> change(QPointer<ModifyPasswordDialogViewModel> self, Wait wait);
    void setIsLoading(bool value);

    Wait wait_;
    QString oldPassword_;
    QString newPassword_;
    bool isLoading_ = false;
    Mvvm::AsyncCommand* ok_;
};

} // namespace Pelmo::ViewModels
