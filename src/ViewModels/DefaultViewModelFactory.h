#pragma once

#include "ViewModels/ViewModelFactory.h"

namespace Pelmo::ViewModels {

// The application's pages and dialogs.
class DefaultViewModelFactory : public ViewModelFactory {
public:
    std::unique_ptr<QObject> createPage(Page page) override;
    std::unique_ptr<QObject> createSignInDialog() override;
    std::unique_ptr<QObject> createChangePasswordDialog() override;
};

} // namespace Pelmo::ViewModels
