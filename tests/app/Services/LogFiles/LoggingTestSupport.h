/*
 * Helpers that make the logging tests repeatable: scope objects that change process-wide state and
 * restore it, builders for messages with a fixed time, and readers for what ended up on disk. The
 * scope objects act on the whole process, so they are meant to be nested, not used from several
 * threads at once.
 */
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <spdlog/details/log_msg.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

// Pins the process's local time zone (a POSIX TZ rule, no zone database needed) while it lives.
class TimeZoneScope {
public:
    // The old value is copied first, because setenv may invalidate the pointer getenv returned.
    // tzset() then makes the C library take up the new rule.
    explicit TimeZoneScope(const char* rule) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~TimeZoneScope() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    // Empty when TZ was not set at all, which differs from set to "": the destructor then removes
    // the variable.
    std::optional<std::string> saved_;
};

// Puts back the process-wide logger that a test replaced.
class DefaultLoggerScope {
public:
    DefaultLoggerScope() : saved_(spdlog::default_logger()) {}
    ~DefaultLoggerScope() { spdlog::set_default_logger(saved_); }
    DefaultLoggerScope(const DefaultLoggerScope&) = delete;
    DefaultLoggerScope& operator=(const DefaultLoggerScope&) = delete;

private:
    // Shares ownership, so the earlier logger stays alive while a test's logger takes its place.
    std::shared_ptr<spdlog::logger> saved_;
};

// The default hour is noon, well away from the change of date.
inline spdlog::log_clock::time_point utcTime(int year, unsigned month, unsigned day, int hour = 12,
                                             int minute = 0, int second = 0, int millisecond = 0) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return spdlog::log_clock::time_point{date + hours{hour} + minutes{minute} + seconds{second} +
                                         milliseconds{millisecond}};
}

// The result refers to the text without copying it, so the text must outlive the message. A
// temporary string passed within the same log() call is fine.
inline spdlog::details::log_msg logMessage(spdlog::log_clock::time_point time, std::string_view text,
                                           spdlog::level::level_enum level = spdlog::level::info) {
    return spdlog::details::log_msg(time, spdlog::source_loc{}, "test", level, text);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Throws when the directory does not exist. The set makes the comparison independent of the order
// in which the system lists entries.
inline std::set<std::string> fileNames(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}
