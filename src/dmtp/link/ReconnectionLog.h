#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace pelmo::dmtp {

// The reconnection plugin's entries in the connection's log. Without a logger nothing is
// written; writing never throws.
struct ReconnectionLog {
    static constexpr std::string_view Source = "DmtpReconnectionPlugin";

    static void Debug(const std::shared_ptr<spdlog::logger>& logger, std::string_view text) noexcept;
    // The error's message (peer text escaped), with the error's kind.
    static void Error(const std::shared_ptr<spdlog::logger>& logger, std::exception_ptr error) noexcept;

    // The PollingBegin text with the interval as a time span: "00:00:03" for 3 s.
    static std::string PollingBegin(std::chrono::milliseconds interval);
    // A duration written as [d.]hh:mm:ss[.fffffff].
    static std::string TimeSpanText(std::chrono::milliseconds duration);
};

} // namespace pelmo::dmtp
