#include "ViewModels/MyDeviceViewViewModel.h"

namespace Pelmo::ViewModels {

MyDeviceViewViewModel::MyDeviceViewViewModel(QObject* parent) : QObject(parent) {}

} // namespace Pelmo::ViewModels
