#pragma once

#include "PrinterLinks/MyFilePluginOptions.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace spdlog {
class logger;
}

namespace Pelmo::PrinterLinks {

// How the printer connections are built. The defaults are the program's; tests put a free
// port, their own folders and shorter intervals in place.
struct PrinterLinkSettings {
    std::uint16_t port = 7789;
    // None: the installation's DMTP verify token.
    std::optional<std::string> verifyToken;
    // None: the process's DMTP file logger in the main log's folder.
    std::shared_ptr<spdlog::logger> logger;
    MyFilePluginOptions filePlugin;
    std::chrono::milliseconds heartbeatTick{3000};
    std::int32_t heartbeatMaxFailCount = 3;
    std::chrono::milliseconds pollingInterval{3000};
    // The reconnection check: its ping's time-out, and how long a link may be quiet before an
    // unanswered ping counts as a dead link.
    std::chrono::milliseconds checkPingTimeout{5000};
    std::chrono::milliseconds deadAfter{3000};
    // None: the wall clock.
    std::function<std::chrono::system_clock::time_point()> utcNow;
};

} // namespace Pelmo::PrinterLinks
