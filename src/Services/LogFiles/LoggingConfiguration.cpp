/*
 * Assembles a logger around a rolling file sink and makes it spdlog's default. The latest sink is
 * remembered, so that a repeated call can make the old one hand over to its successor before the
 * new logger takes calls.
 */
#include "Services/LogFiles/LoggingConfiguration.h"

#include "Platform/Paths.h"
#include "Platform/PrivateDirectory.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace Pelmo::Services {

namespace {

struct InstalledSink {
    std::mutex mutex;
    // Weak, so this record does not keep a sink alive once its loggers are gone; the hand-over is
    // then skipped.
    std::weak_ptr<RollingFileSink> sink;
};

InstalledSink& installedSink() {
    static InstalledSink installed;
    return installed;
}

} // namespace

QString LoggingConfiguration::GetLogDirectory() {
    return Platform::Paths::logDirectory();
}

std::shared_ptr<spdlog::logger> LoggingConfiguration::ConfigureLogger() {
    RollingFileOptions options;
    options.directory = std::filesystem::path(GetLogDirectory().toStdString());
    return ConfigureLogger(std::move(options));
}

std::shared_ptr<spdlog::logger> LoggingConfiguration::ConfigureLogger(RollingFileOptions options) {
    // The sink tries again at its first line and reports a failure there.
    [[maybe_unused]] const auto ignored = Platform::PrivateDirectory::ensure(options.directory);

    // Moves the options away, so the directory has to be used before this.
    auto sink = std::make_shared<RollingFileSink>(std::move(options));
    auto logger = std::make_shared<spdlog::logger>("pelmo", sink);
    logger->set_level(spdlog::level::debug);

    auto& installed = installedSink();
    // Held to the end, so concurrent calls cannot leave the remembered sink and the default logger
    // out of step.
    std::lock_guard lock(installed.mutex);
    if (auto previous = installed.sink.lock())
        previous->handOverTo(sink);
    installed.sink = sink;
    spdlog::set_default_logger(logger);
    return logger;
}

} // namespace Pelmo::Services
