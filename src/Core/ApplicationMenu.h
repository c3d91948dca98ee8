#pragma once

#include <memory>

class QMenuBar;

namespace Pelmo {

// The macOS menu bar's application menu: "About This Application…" and "Preferences…", in
// this order, through Qt's platform menu bar (a menu bar without a parent, whose actions of
// the about and preferences roles the platform moves into the application menu). Both do
// nothing. Other platforms have no application menu: there nothing is built, as a menu bar
// without a parent would be a stray window of its own.
class ApplicationMenu {
public:
    static constexpr const char* kAboutText = "About This Application\u2026";
    static constexpr const char* kPreferencesText = "Preferences\u2026";

    explicit ApplicationMenu(bool macOS);
    ~ApplicationMenu();
    ApplicationMenu(const ApplicationMenu&) = delete;
    ApplicationMenu& operator=(const ApplicationMenu&) = delete;

    // Null where nothing was built.
    QMenuBar* menuBar() const { return menuBar_.get(); }

    static void AppAbout_OnClick();
    static void AppPreferences_OnClick();

private:
    std::unique_ptr<QMenuBar> menuBar_;
};

} // namespace Pelmo
