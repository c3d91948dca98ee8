#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>

namespace Pelmo::PrinterLinks {

// The loggers of the printer connections: every connection writes through one logger, so
// that the entries of several links land whole in the same day file.
class DmtpLogger {
public:
    // A logger at minimum level debug over a DmtpFileSink rooted at `root`.
    static std::shared_ptr<spdlog::logger> create(const std::filesystem::path& root);
    // The process's, rooted at the main log's folder; created on first use.
    static std::shared_ptr<spdlog::logger> process();
};

} // namespace Pelmo::PrinterLinks
