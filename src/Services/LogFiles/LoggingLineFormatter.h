#pragma once

#include <spdlog/formatter.h>

#include <string_view>

namespace Pelmo::Services {

// Writes one log event as "yyyy-MM-dd HH:mm:ss.fff zzz [LVL] message\n" in local time, the
// offset as "+08:00". Written by hand rather than as an spdlog pattern because the pattern's
// offset is cached for seconds at a time and its level names are not the three-letter codes.
class LoggingLineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

    // "VRB", "DBG", "INF", "WRN", "ERR", "FTL"; empty for "off".
    static std::string_view levelCode(spdlog::level::level_enum level);
};

} // namespace Pelmo::Services
