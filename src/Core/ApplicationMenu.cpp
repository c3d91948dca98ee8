/*
 * Builds the whole menu in the constructor when the flag says macOS; otherwise menuBar_ stays
 * null. The bar owns the menu and its actions, so releasing menuBar_ frees them all.
 */
#include "Core/ApplicationMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace Pelmo {

ApplicationMenu::ApplicationMenu(bool macOS) {
    if (!macOS)
        return;
    menuBar_ = std::make_unique<QMenuBar>();
    QMenu* menu = menuBar_->addMenu(QStringLiteral("汀岚栖禾"));
    QAction* about = menu->addAction(QString::fromUtf8(kAboutText));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, menuBar_.get(), [] { AppAbout_OnClick(); });
    QAction* preferences = menu->addAction(QString::fromUtf8(kPreferencesText));
    preferences->setMenuRole(QAction::PreferencesRole);
    QObject::connect(preferences, &QAction::triggered, menuBar_.get(), [] { AppPreferences_OnClick(); });
}

// Defined here because the header only forward-declares QMenuBar, and unique_ptr needs the
// complete type to delete it.
ApplicationMenu::~ApplicationMenu() = default;

// Both items are placeholders of the platform's menu: choosing them does nothing.
void ApplicationMenu::AppAbout_OnClick() {}

void ApplicationMenu::AppPreferences_OnClick() {}

} // namespace Pelmo
