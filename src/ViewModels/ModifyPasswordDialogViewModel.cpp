/*
 * Drives the password dialog: it holds the two fields, gates the OK command on them and reports
 * the outcome through RequestClose. OK runs TryChange, which raises the loading flag, awaits the
 * supplied wait, then requests closing with true.
 */
#include "ViewModels/ModifyPasswordDialogViewModel.h"

#include "Logging/LogError.h"
#include "Mvvm/AssignIfChanged.h"

#include <QCoroTimer>

#include <utility>

namespace Pelmo::ViewModels {

ModifyPasswordDialogViewModel::ModifyPasswordDialogViewModel(QObject* parent)
    : ModifyPasswordDialogViewModel(kChangeDelay, parent) {}

// The delay becomes a Wait, so the constructor below is the only one that sets up members.
ModifyPasswordDialogViewModel::ModifyPasswordDialogViewModel(std::chrono::milliseconds changeDelay,
                                                             QObject* parent)
    : ModifyPasswordDialogViewModel([changeDelay] { return QCoro::sleepFor(changeDelay); }, parent) {}

ModifyPasswordDialogViewModel::ModifyPasswordDialogViewModel(Wait wait, QObject* parent)
    : QObject(parent), wait_(std::move(wait)),
      ok_(new Mvvm::AsyncCommand(
          [this](const QVariant&) { return TryChange(); }, this,
          // Both fields filled: an initial password such as "123456" must be changeable, and the
          // dialog offers no other way out.
          {.canExecute = [this] { return !oldPassword_.isEmpty() && !newPassword_.isEmpty(); },
           .watchedProperties = {"OldPassword", "NewPassword"}})) {
    ok_->setObjectName(QStringLiteral("OK"));
}

void ModifyPasswordDialogViewModel::setOldPassword(const QString& value) {
    Mvvm::setAndNotify(oldPassword_, value, this, &ModifyPasswordDialogViewModel::OldPasswordChanged);
}

void ModifyPasswordDialogViewModel::setNewPassword(const QString& value) {
    Mvvm::setAndNotify(newPassword_, value, this, &ModifyPasswordDialogViewModel::NewPasswordChanged);
}

void ModifyPasswordDialogViewModel::setIsLoading(bool value) {
    Mvvm::setAndNotify(isLoading_, value, this, &ModifyPasswordDialogViewModel::IsLoadingChanged);
}

// An invalid QVariant tells this close apart from the true sent after OK.
void ModifyPasswordDialogViewModel::Close() {
    emit RequestClose(this, QVariant());
}

// The coroutine gets a guarded pointer and its own copy of the wait, so neither depends on this
// object outliving the suspension.
QCoro::Task<> ModifyPasswordDialogViewModel::TryChange() {
    return change(QPointer(this), wait_);
}

QCoro::Task<> ModifyPasswordDialogViewModel::change(QPointer<ModifyPasswordDialogViewModel> self, Wait wait) {
    try {
        // Needs no null check: self was just made from this, and nothing has been awaited yet.
        self->setIsLoading(true);
        co_await wait();
        // The dialog may have been destroyed during the wait; then nothing is emitted.
        if (self)
            emit self->RequestClose(self.data(), QVariant(true));
    } catch (...) {
        // The error alone: the passwords never reach the log.
        Services::logError("Error while try change password");
    }
    // Reached after success and failure alike, so a throwing wait also clears the flag. Checked
    // again because a RequestClose handler may delete the view model.
    if (self)
        self->setIsLoading(false);
}

} // namespace Pelmo::ViewModels
