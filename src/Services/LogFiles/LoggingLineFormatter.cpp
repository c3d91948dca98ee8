/*
 * Renders one log message as a single write into spdlog's buffer: local time with milliseconds and
 * UTC offset, a three-letter level code, then the message and a line end. It keeps no state
 * between messages.
 */
#include "Services/LogFiles/LoggingLineFormatter.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iterator>

namespace Pelmo::Services {

std::string_view LoggingLineFormatter::levelCode(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
        return "VRB";
    case spdlog::level::debug:
        return "DBG";
    case spdlog::level::info:
        return "INF";
    case spdlog::level::warn:
        return "WRN";
    case spdlog::level::err:
        return "ERR";
    case spdlog::level::critical:
        return "FTL";
    default:
        // Other values, such as off, give an empty code and print as "[]".
        return {};
    }
}

void LoggingLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    using namespace std::chrono;
    // Rounds down rather than toward zero, so the remainder stays within 0 to 999 ms even for
    // times before 1970.
    const auto seconds = floor<std::chrono::seconds>(msg.time);
    const auto millis = duration_cast<milliseconds>(msg.time - seconds).count();
    const std::time_t time = system_clock::to_time_t(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);

    // The sign is taken before dividing into hours: -1800 s is -30 minutes, whose hour part 0
    // would lose it. The result is "-00:30".
    const long offsetMinutes = local.tm_gmtoff / 60;
    const char sign = offsetMinutes < 0 ? '-' : '+';
    const long absoluteMinutes = std::labs(offsetMinutes);

    fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} {}{:02}:{:02} [{}] ",
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec, millis, sign, absoluteMinutes / 60, absoluteMinutes % 60,
                   levelCode(msg.level));
    // Appended as it is, not passed through fmt, so braces in a message are not read as
    // placeholders.
    dest.append(msg.payload.begin(), msg.payload.end());
    dest.push_back('\n');
}

// With no members to copy, a fresh instance is a full clone.
std::unique_ptr<spdlog::formatter> LoggingLineFormatter::clone() const {
    return std::make_unique<LoggingLineFormatter>();
}

} // namespace Pelmo::Services
