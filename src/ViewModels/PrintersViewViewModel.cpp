#include "ViewModels/PrintersViewViewModel.h"

namespace Pelmo::ViewModels {

PrintersViewViewModel::PrintersViewViewModel(QObject* parent) : QObject(parent) {}

} // namespace Pelmo::ViewModels
