#pragma once

#include "Mvvm/MessageBus.h"
#include "Services/SignInState.h"
#include "ViewModels/ViewModelFactory.h"

#include <memory>

namespace Pelmo::Platform {
class UrlOpener;
}

namespace Pelmo::ViewModels {

// The application's pages and dialogs.
class DefaultViewModelFactory : public ViewModelFactory {
public:
    // What the pages are built with; anything left empty takes the application's own.
    struct PageServices {
        Mvvm::MessageBus* bus = nullptr; // must outlive the pages
        std::shared_ptr<Platform::UrlOpener> urlOpener;
        // The sign-in the pages show and call the service with; nobody's when empty.
        std::shared_ptr<const Services::SignInState> signIn;
    };

    DefaultViewModelFactory() = default;
    explicit DefaultViewModelFactory(PageServices services) : pages_(std::move(services)) {}

    std::unique_ptr<QObject> createPage(Page page) override;
    std::unique_ptr<QObject> createSignInDialog(SignedIn signedIn) override;
    std::unique_ptr<QObject> createChangePasswordDialog() override;

private:
    PageServices pages_;
};

} // namespace Pelmo::ViewModels
