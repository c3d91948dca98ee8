#pragma once

#include "Models/MorvaClientLoginResultVo.h"

#include <QObject>

#include <functional>
#include <memory>

namespace Pelmo::ViewModels {

// Makes the view models that the main view model shows, so that tests (and later the real
// services) decide what each page and dialog is built from. Every call makes a new object.
class ViewModelFactory {
public:
    enum class Page { Printers, Scanner, Files, MyDevices, Settings, Feedback };
    // Where the sign-in dialog hands the sign-in it finished.
    using SignedIn = std::function<void(const Models::MorvaClientLoginResultVo&)>;

    virtual ~ViewModelFactory() = default;

    virtual std::unique_ptr<QObject> createPage(Page page) = 0;
    virtual std::unique_ptr<QObject> createSignInDialog(SignedIn signedIn) = 0;
    virtual std::unique_ptr<QObject> createChangePasswordDialog() = 0;
};

} // namespace Pelmo::ViewModels
