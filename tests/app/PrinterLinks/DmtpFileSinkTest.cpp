/*
 * Logs through a real spdlog logger into DmtpFileSink and then inspects the files: their folder
 * per day, line format, permissions and choice of file number. Entries carry explicit times, so
 * the results do not depend on the clock. The sink picks a file at its first write of a day and
 * stays with it, which is why a fresh choice needs a second sink.
 */
#include "PrinterLinks/DmtpFileSink.h"
#include "PrinterLinks/DmtpLogger.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <spdlog/logger.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using Pelmo::PrinterLinks::DmtpFileSink;
using Pelmo::PrinterLinks::DmtpLogger;
using ::testing::MatchesRegex;

namespace {

// Builds the time from local calendar fields, because the sink names folders and stamps lines in
// local time; the expected texts therefore hold in any time zone.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second, int micros) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime() work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    // mktime() yields whole seconds, so the fraction is added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(micros);
}

// A missing file reads as an empty string, so a comparison with expected text fails instead of
// throwing.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DmtpLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // Only the parent exists at this point; the folder itself is left for the sink to create.
        root = std::filesystem::path(temp.path().toStdString()) / "TirsaPelmo";
        sink = std::make_shared<DmtpFileSink>(root);
        logger = std::make_shared<spdlog::logger>("test", sink);
        // spdlog's default level would drop debug entries before they reached the sink.
        logger->set_level(spdlog::level::trace);
    }

    void logAt(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
               const std::string& text) {
        logger->log(time, spdlog::source_loc{}, level, text);
    }

    QTemporaryDir temp;
    std::filesystem::path root;
    std::shared_ptr<DmtpFileSink> sink;
    std::shared_ptr<spdlog::logger> logger;
};

TEST_F(DmtpLog, WritesOneFolderPerDayWithTimeLevelAndText) {
    // The last field counts tenths of a millisecond: 891234 microseconds give 8912, and the 100
    // microseconds further down give 0001.
    logAt(localTime(2026, 3, 4, 5, 6, 7, 891'234), spdlog::level::info, "连接成功");
    logAt(localTime(2026, 3, 4, 23, 59, 59, 0), spdlog::level::err, "在protocol=30中发生错误。信息:boom");
    logAt(localTime(2026, 3, 5, 0, 0, 1, 100), spdlog::level::debug, "next day");

    const auto first = root / "[2026-03-04]" / "0000.log";
    const auto second = root / "[2026-03-05]" / "0000.log";
    // Nothing flushes the logger before this read, so the sink has to bring each entry to the file
    // by itself.
    EXPECT_EQ(readAll(first), "2026-03-04 05:06:07 8912 | Info | 连接成功\n"
                              "2026-03-04 23:59:59 0000 | Error | 在protocol=30中发生错误。信息:boom\n");
    EXPECT_EQ(readAll(second), "2026-03-05 00:00:01 0001 | Debug | next day\n");
    // An entry dated the next day moved the sink on to a new folder.
    EXPECT_EQ(sink->currentFile(), second);

    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // Only the owner may read the log file, and only the owner may enter its folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(first.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DmtpLog, ADaysFirstWriteTakesTheFirstFileMissingOrAtMostOneMebibyteAndKeepsIt) {
    const auto folder = root / "[2026-03-04]";
    std::filesystem::create_directories(folder);
    // One byte over the limit rules 0000.log out, while 0001.log at exactly the limit may still be
    // reused.
    std::ofstream(folder / "0000.log") << std::string(DmtpFileSink::kReusableFileSize + 1, 'x');
    std::ofstream(folder / "0001.log") << std::string(DmtpFileSink::kReusableFileSize, 'y');

    const auto time = localTime(2026, 3, 4, 12, 0, 0, 0);
    logAt(time, spdlog::level::info, "first");
    // This entry has already pushed the file over the limit. Were the size checked at each write,
    // the next entry would go to 0002.log.
    EXPECT_EQ(sink->currentFile(), folder / "0001.log");
    // The file is kept for the day, however large it grows.
    logAt(time, spdlog::level::info, std::string(100, 'z'));
    EXPECT_EQ(sink->currentFile(), folder / "0001.log");
    // The unchanged size shows that nothing was appended to the file that was passed over.
    EXPECT_EQ(std::filesystem::file_size(folder / "0000.log"), DmtpFileSink::kReusableFileSize + 1);

    std::filesystem::remove(folder / "0001.log");
    // The old sink would keep its choice, so a new one searches again: 0000.log is still too
    // large, and the removed 0001.log is the first free number.
    auto later = std::make_shared<DmtpFileSink>(root);
    spdlog::logger("later", later).log(time, spdlog::source_loc{}, spdlog::level::info, "again");
    EXPECT_EQ(later->currentFile(), folder / "0001.log");
}

TEST_F(DmtpLog, TheConnectionLoggerStartsAtDebug) {
    auto created = DmtpLogger::create(root);
    EXPECT_EQ(created->level(), spdlog::level::debug);
    // This entry is at the logger's own level, so it passes and the sink creates the folder.
    created->debug("hello");
    EXPECT_TRUE(std::filesystem::exists(root));
}

} // namespace
