/*
 * Puts a DmtpFileSink behind each logger and drops trace entries by level. process() calls
 * create() once, on first use, then returns that same logger, so its callers share one sink.
 */
#include "PrinterLinks/DmtpLogger.h"

#include "Platform/Paths.h"
#include "PrinterLinks/DmtpFileSink.h"

namespace Pelmo::PrinterLinks {

std::shared_ptr<spdlog::logger> DmtpLogger::create(const std::filesystem::path& root) {
    auto logger = std::make_shared<spdlog::logger>("dmtp", std::make_shared<DmtpFileSink>(root));
    logger->set_level(spdlog::level::debug);
    return logger;
}

std::shared_ptr<spdlog::logger> DmtpLogger::process() {
    static const std::shared_ptr<spdlog::logger> logger =
        create(std::filesystem::path(Platform::Paths::logDirectory().toStdString()));
    return logger;
}

} // namespace Pelmo::PrinterLinks
