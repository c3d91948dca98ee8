#include "ViewModels/PendingFileViewViewModel.h"

namespace Pelmo::ViewModels {

PendingFileViewViewModel::PendingFileViewViewModel(QObject* parent) : QObject(parent) {}

} // namespace Pelmo::ViewModels
