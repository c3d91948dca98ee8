#pragma once

#include "Services/LocalConfig.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace Pelmo::Services {

// Reads and writes the settings file. Every save reads the file afresh and changes only its
// own members; nothing is cached between calls. Saves replace the file atomically, so a
// failed write leaves the old content.
class ConfigStoreService {
public:
    static QString ConfigDir();  // Platform::Paths::settingsDirectory()
    static QString ConfigFile(); // ConfigDir() + "/settings.json"

    // None when the file is missing, empty, white space, null or unreadable in any way.
    static QCoro::Task<std::optional<LocalConfig>> LoadConfigAsync();

    // Failures are logged and swallowed, except a settings folder that cannot be created:
    // that error reaches the caller.
    static QCoro::Task<> SaveAutoStart(bool value);
    // Stores `password` encrypted with SimpleCrypto.
    static QCoro::Task<> SaveUserNameAsync(QString userName, QString password);
};

} // namespace Pelmo::Services
