#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace Pelmo::Platform {

// Makes the desktop hand pelmo: addresses (the WeChat sign-in callback) to this program. On
// Linux: a desktop entry in the user's applications folder that declares the scheme's MIME
// type and starts the program with the address as its one argument (%u), made the scheme's
// default handler. That start finds the running instance and forwards the address over the
// instance pipe. On macOS the bundle's Info.plist declares the scheme and the running
// program receives an open-URL event (UrlActivation), so there is nothing to register.
class UrlSchemeRegistration {
public:
    static constexpr const char* kEntryName = "tirsa-pelmo-url-handler.desktop";
    static constexpr const char* kMimeType = "x-scheme-handler/pelmo";

    // Makes `entryName` the default handler of kMimeType; false when it could not.
    using DefaultSetter = std::function<bool(const QString& entryName)>;

    // The entry's text for `executable`, quoted for the Exec= line (a path with spaces,
    // quotes, "$", "`", "\" or "%" starts this program and nothing else); nothing when the
    // path is not absolute or holds a control character, which an Exec= line cannot carry.
    static std::optional<QByteArray> entryText(const QString& executable);

    // $XDG_DATA_HOME/applications, by default ~/.local/share/applications.
    static QString applicationsDirectory();

    // Writes the entry (only when its text changed) and sets it as the default through
    // `setDefault` (default: xdg-mime, started detached, never through a shell). Logs and
    // returns false on failure; does nothing on macOS.
    static bool registerExecutable(const QString& executable, const DefaultSetter& setDefault = {});

    // registerExecutable for this program, at most once per process.
    static void registerOnce();
};

} // namespace Pelmo::Platform
