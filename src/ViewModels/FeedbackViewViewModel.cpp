#include "ViewModels/FeedbackViewViewModel.h"

namespace Pelmo::ViewModels {

FeedbackViewViewModel::FeedbackViewViewModel(QObject* parent) : QObject(parent) {}

} // namespace Pelmo::ViewModels
