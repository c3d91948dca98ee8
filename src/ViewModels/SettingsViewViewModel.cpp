#include "ViewModels/SettingsViewViewModel.h"

namespace Pelmo::ViewModels {

SettingsViewViewModel::SettingsViewViewModel(QObject* parent) : QObject(parent) {}

} // namespace Pelmo::ViewModels
