/*
 * Writes each log entry as one line straight to a file descriptor, without a buffer. base_sink
 * calls sink_it_() with mutex_ held, which guards fd_, day_ and file_; currentFile() takes the
 * same mutex. sink_it_() lets openForDay() switch files when the entry's local date differs from
 * day_ or no file is open. Failures are thrown to the logger.
 */
#include "PrinterLinks/DmtpFileSink.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pelmo::PrinterLinks {

namespace {

std::tm localTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// to_time_t truncates, so the fraction is taken from the same whole second.
int tenThousandths(std::chrono::system_clock::time_point time) {
    // A time 0.3456789 s past its second leaves 345678 µs, which gives 3456; the result stays
    // within 0 to 9999, the four digits the format has room for.
    const auto sinceEpoch = time.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - whole).count() / 100);
}

const char* levelName(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
        return "Trace";
    case spdlog::level::debug:
        return "Debug";
    case spdlog::level::info:
        return "Info";
    case spdlog::level::warn:
        return "Warning";
    case spdlog::level::err:
        return "Error";
    case spdlog::level::critical:
        return "Critical";
    default:
        return "None";
    }
}

void makePrivateDirectory(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    // Set explicitly because create_directories() follows the umask and leaves an existing
    // folder's mode as it is.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

} // namespace

DmtpFileSink::DmtpFileSink(std::filesystem::path root) : root_(std::move(root)) {}

DmtpFileSink::~DmtpFileSink() {
    closeFile();
}

std::filesystem::path DmtpFileSink::currentFile() {
    std::lock_guard lock(mutex_);
    return file_;
}

std::string DmtpFileSink::formatEntry(const spdlog::details::log_msg& msg) {
    const std::tm local = localTime(msg.time);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {:04} | {} | {}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       tenThousandths(msg.time), levelName(msg.level),
                       std::string_view(msg.payload.data(), msg.payload.size()));
}

void DmtpFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    const std::tm local = localTime(msg.time);
    // The date as one number: tm_year 124, tm_mon 2 and tm_mday 7 give 20240307.
    const int day = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    if (fd_ < 0 || day != day_)
        openForDay(day,
                   fmt::format("[{:04}-{:02}-{:02}]", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    std::string line = formatEntry(msg);
    line.push_back('\n');
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        // write() may take only part of the line, or be interrupted by a signal before it takes
        // any; the loop goes on from the first unwritten byte.
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "writing the DMTP log");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void DmtpFileSink::openForDay(int day, const std::string& folderName) {
    // Closed first, so that a failure below leaves fd_ at -1 and the next entry tries to open
    // again.
    closeFile();
    const std::filesystem::path folder = root_ / folderName;
    makePrivateDirectory(folder);
    for (int number = 0; number <= 9999; ++number) {
        const std::filesystem::path candidate = folder / fmt::format("{:04}.log", number);
        std::error_code error;
        const auto size = std::filesystem::file_size(candidate, error);
        // A missing file gives an error and is taken. A file of exactly 1048576 bytes is still
        // reused, one of 1048577 is passed over.
        if (!error && size > kReusableFileSize)
            continue;
        // O_APPEND puts each write at the file's current end, also when another process has the
        // file open; O_NOFOLLOW makes a symbolic link in its place fail.
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "opening the DMTP log");
        fd_ = fd;
        file_ = candidate;
        day_ = day;
        return;
    }
    throw std::runtime_error("every DMTP log file of the day is full");
}

void DmtpFileSink::closeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace Pelmo::PrinterLinks
