#include "ViewModels/ScanViewViewModel.h"

namespace Pelmo::ViewModels {

ScanViewViewModel::ScanViewViewModel(QObject* parent) : QObject(parent) {}

} // namespace Pelmo::ViewModels
