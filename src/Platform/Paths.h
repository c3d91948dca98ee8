#pragma once

#include <QString>

namespace Pelmo::Platform {

// Every folder the program writes, computed from the environment at each call so tests can
// point HOME and XDG_* at a temporary folder. None of these creates the folder.
struct Paths {
    static QString home();
    static QString logDirectory();       // Linux: $XDG_STATE_HOME/TirsaPelmo
    static QString settingsDirectory();  // Linux: $XDG_CONFIG_HOME/TirsaPelmo
    static QString keyFilePath();        // Linux: $XDG_CONFIG_HOME/Pelmo/.key
    static QString scansDirectory();     // the documents folder + "Pelmo"
    static QString runtimeDirectory();   // per-user, private: lock file and instance pipe
    static QString autostartDirectory(); // Linux: $XDG_CONFIG_HOME/autostart (login items)
};

} // namespace Pelmo::Platform
