/*
 * Builds a new view model for each request and hands its ownership to the caller. The pages
 * receive the parts of the shared services they take, so the printers, files and devices pages
 * work with the same bus and sign-in state. An empty service is passed on as it is.
 */
#include "ViewModels/DefaultViewModelFactory.h"

#include "Dialogs/CustomDemoDialogViewModel.h"
#include "ViewModels/FeedbackViewViewModel.h"
#include "ViewModels/ModifyPasswordDialogViewModel.h"
#include "ViewModels/MyDeviceViewViewModel.h"
#include "ViewModels/PendingFileViewViewModel.h"
#include "ViewModels/PrintersViewViewModel.h"
#include "ViewModels/ScanViewViewModel.h"
#include "ViewModels/SettingsViewViewModel.h"

namespace Pelmo::ViewModels {

std::unique_ptr<QObject> DefaultViewModelFactory::createPage(Page page) {
    switch (page) {
    case Page::Printers:
        return std::make_unique<PrintersViewViewModel>(PrintersViewViewModel::Dependencies{
            .bus = pages_.bus, .urlOpener = pages_.urlOpener, .signIn = pages_.signIn});
    case Page::Scanner:
        return std::make_unique<ScanViewViewModel>(
            ScanViewViewModel::Dependencies{.urlOpener = pages_.urlOpener});
    case Page::Files:
        return std::make_unique<PendingFileViewViewModel>(
            PendingFileViewViewModel::Dependencies{.bus = pages_.bus, .signIn = pages_.signIn});
    case Page::MyDevices:
        return std::make_unique<MyDeviceViewViewModel>(
            MyDeviceViewViewModel::Dependencies{.bus = pages_.bus, .signIn = pages_.signIn});
    case Page::Settings:
        return std::make_unique<SettingsViewViewModel>();
    case Page::Feedback:
        return std::make_unique<FeedbackViewViewModel>();
    }
    // Reached by a value without a case above. MainViewModel::setContent takes null as a request
    // to keep the current page.
    return nullptr;
}

std::unique_ptr<QObject> DefaultViewModelFactory::createSignInDialog(SignedIn signedIn) {
    // The callback moves into the dialog. MainViewModel's callback holds the sign-in state itself,
    // so it can still be called after that view model is gone.
    return std::make_unique<Dialogs::CustomDemoDialogViewModel>(
        Dialogs::CustomDemoDialogViewModel::Dependencies{.signedIn = std::move(signedIn)});
}

std::unique_ptr<QObject> DefaultViewModelFactory::createChangePasswordDialog() {
    return std::make_unique<ModifyPasswordDialogViewModel>();
}

} // namespace Pelmo::ViewModels
