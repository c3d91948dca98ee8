#include "ViewModels/ModifyPasswordDialogViewModel.h"

namespace Pelmo::ViewModels {

ModifyPasswordDialogViewModel::ModifyPasswordDialogViewModel(QObject* parent) : QObject(parent) {}

void ModifyPasswordDialogViewModel::Close() {
    emit RequestClose(this, QVariant());
}

} // namespace Pelmo::ViewModels
