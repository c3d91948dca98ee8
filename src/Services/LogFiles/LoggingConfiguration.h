#pragma once

#include "Services/LogFiles/RollingFileSink.h"

#include <QString>

#include <spdlog/logger.h>

#include <memory>

namespace Pelmo::Services {

// Builds the process-wide logger that every log call of the application goes to.
class LoggingConfiguration {
public:
    // The folder of the main log file (Linux: $XDG_STATE_HOME/TirsaPelmo).
    static QString GetLogDirectory();

    // Creates the folder (private, 0700), builds the logger (minimum level debug, the rolling
    // main log file), installs it as spdlog's default logger and returns it. A later call
    // replaces it; the earlier logger's file is closed first, so the new one goes on in the
    // same file.
    static std::shared_ptr<spdlog::logger> ConfigureLogger();
    static std::shared_ptr<spdlog::logger> ConfigureLogger(RollingFileOptions options);
};

} // namespace Pelmo::Services
