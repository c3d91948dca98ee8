#pragma once

namespace Pelmo::Mvvm {

// How an overlay dialog is placed and how it may be dismissed.
struct DialogOptions {
    bool centred = true;
    bool fullScreen = false;
    bool showCloseButton = true;
    bool closeOnClickOutside = true;

    // A dialog the user can leave only through its own buttons (sign-in, password change).
    static constexpr DialogOptions blocking() {
        return {.centred = true, .fullScreen = false, .showCloseButton = false, .closeOnClickOutside = false};
    }

    bool operator==(const DialogOptions&) const = default;
};

} // namespace Pelmo::Mvvm
