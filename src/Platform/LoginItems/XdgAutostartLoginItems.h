#pragma once

#include "Platform/LoginItems/LoginItems.h"

#include <functional>

namespace Pelmo::Platform {

// Linux: the login item is a desktop entry in the XDG autostart folder. Its Exec line names
// the program's stable launcher, so an update that replaces the versioned folder keeps the
// entry working. Writes replace the file atomically; a file that cannot be written or
// removed throws, which the settings page reports to the user.
class XdgAutostartLoginItems final : public LoginItems {
public:
    static constexpr const char* kFileName = "TirsaPelmo.desktop";

    // `launcher` gives the program to start at login; `directory` the autostart folder.
    // Empty functions take the installation's launcher and Paths::autostartDirectory().
    explicit XdgAutostartLoginItems(std::function<QString()> launcher = {},
                                    std::function<QString()> directory = {});

    QCoro::Task<LoginItemRun> add(LoginItemRequest request) override;
    QCoro::Task<LoginItemRun> remove(LoginItemRequest request) override;
    // Desktops have no common page of autostart entries to open.
    void openSettings() override {}

    // The entry's text for an item `name` that starts `program`.
    static QByteArray entryText(const QString& name, const QString& program);

    QString entryPath() const;

private:
    std::function<QString()> launcher_;
    std::function<QString()> directory_;
};

} // namespace Pelmo::Platform
