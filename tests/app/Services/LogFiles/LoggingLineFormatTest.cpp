/*
 * Pins the exact text of a log line and the naming of rolling log files. The line tests choose a
 * time zone with TimeZoneScope, pass a message with a fixed UTC time to LoggingLineFormatter and
 * compare the whole buffer, so local time, offset, level tag and line end are checked together.
 * The name test takes RollingFileName values through toString and parse and then compares their
 * order.
 */
#include "app/Services/LogFiles/LoggingTestSupport.h"

#include "Services/LogFiles/LoggingLineFormatter.h"
#include "Services/LogFiles/RollingFileName.h"

#include <gtest/gtest.h>

using Pelmo::Services::LoggingLineFormatter;
using Pelmo::Services::RollingFileName;

namespace {

// One message and its full line. The time is given in UTC and timeZone in POSIX form, where the
// sign counts westwards: "CST-8" is therefore printed as +08:00.
struct LineCase {
    const char* timeZone;
    spdlog::log_clock::time_point time;
    spdlog::level::level_enum level;
    const char* message;
    const char* expected;
};

} // namespace

TEST(LoggingLineFormat, WritesTheLineByteForByte) {
    // The date must follow local time: 19:04 UTC on 1 January is 03:04 on the 2nd at +08:00, and
    // 03:00 UTC on the 2nd is 22:00 on the 1st at -05:00. Braces, percent signs and line breaks in
    // a message come out unchanged.
    const LineCase cases[] = {
        {"CST-8", utcTime(2025, 1, 1, 19, 4, 5, 678), spdlog::level::info, "Application starting up",
         "2025-01-02 03:04:05.678 +08:00 [INF] Application starting up\n"},
        {"UTC0", utcTime(2025, 1, 2, 3, 4, 5, 0), spdlog::level::debug, "x",
         "2025-01-02 03:04:05.000 +00:00 [DBG] x\n"},
        {"EST5", utcTime(2025, 1, 2, 3, 0, 0, 9), spdlog::level::err, "Pipe error",
         "2025-01-01 22:00:00.009 -05:00 [ERR] Pipe error\n"},
        {"IST-5:30", utcTime(2025, 12, 31, 18, 29, 59, 999), spdlog::level::warn, "w",
         "2025-12-31 23:59:59.999 +05:30 [WRN] w\n"},
        {"UTC0", utcTime(2025, 1, 2), spdlog::level::trace, "", "2025-01-02 12:00:00.000 +00:00 [VRB] \n"},
        {"UTC0", utcTime(2025, 1, 2), spdlog::level::critical, "two\nlines",
         "2025-01-02 12:00:00.000 +00:00 [FTL] two\nlines\n"},
        {"UTC0", utcTime(2025, 1, 2), spdlog::level::info, "{} 汀岚 %s",
         "2025-01-02 12:00:00.000 +00:00 [INF] {} 汀岚 %s\n"},
    };
    for (const auto& c : cases) {
        TimeZoneScope zone(c.timeZone);
        LoggingLineFormatter formatter;
        spdlog::memory_buf_t line;
        formatter.format(logMessage(c.time, c.message, c.level), line);
        EXPECT_EQ(std::string(line.data(), line.size()), c.expected) << c.timeZone << " " << c.message;
    }
}

TEST(LoggingLineFormat, TakesTheOffsetOfEachEventsOwnDate) {
    // Central European time: +01:00 in winter, +02:00 in summer.
    TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // One formatter handles both messages, so an offset kept from the first would show in the
    // second: 10:00 UTC is 11:00 in winter but 12:00 in summer.
    LoggingLineFormatter formatter;
    spdlog::memory_buf_t winter, summer;
    formatter.format(logMessage(utcTime(2025, 1, 15, 10), "w"), winter);
    formatter.format(logMessage(utcTime(2025, 7, 15, 10), "s"), summer);
    EXPECT_EQ(std::string(winter.data(), winter.size()), "2025-01-15 11:00:00.000 +01:00 [INF] w\n");
    EXPECT_EQ(std::string(summer.data(), summer.size()), "2025-07-15 12:00:00.000 +02:00 [INF] s\n");
}

TEST(RollingFileNameTest, FormatsAndParsesNames) {
    // Number 0 has no suffix. Later numbers are padded to three digits, and longer ones are
    // written in full.
    EXPECT_EQ((RollingFileName{20250102, 0}).toString(), "app-20250102.log");
    EXPECT_EQ((RollingFileName{20250102, 1}).toString(), "app-20250102_001.log");
    EXPECT_EQ((RollingFileName{20250102, 1234}).toString(), "app-20250102_1234.log");

    EXPECT_EQ(RollingFileName::parse("app-20250102.log"), (RollingFileName{20250102, 0}));
    EXPECT_EQ(RollingFileName::parse("app-20250102_007.log"), (RollingFileName{20250102, 7}));
    EXPECT_EQ(RollingFileName::parse("app-20250102_1234.log"), (RollingFileName{20250102, 1234}));
    // "_000" is refused because number 0 is written without a suffix, and "_01" because it is
    // shorter than three digits. Dates need exactly eight digits, and nothing may follow ".log".
    for (const char* other :
         {"app-2025010.log", "app-202501021.log", "app-20250102_01.log", "app-20250102_000.log",
          "app-20250102-001.log", "app-20250102.log.bak", "dmtp-20250102.log", "app-2025o102.log",
          "app-20250102_0x1.log", "app-.log", "", "app-20250102_1234567.log"})
        EXPECT_FALSE(RollingFileName::parse(other).has_value()) << other;

    // Number order, not text order, decides the age past "_999".
    EXPECT_LT((RollingFileName{20250102, 999}), (RollingFileName{20250102, 1000}));
    // The date is compared before the number, so the first file of a new day is newer than number
    // 1000 of the day before.
    EXPECT_LT((RollingFileName{20250102, 1000}), (RollingFileName{20250103, 0}));
}
