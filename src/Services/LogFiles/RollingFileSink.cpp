/*
 * Appends each log event to a file chosen by the event's local date and the size written so far.
 * sink_it_ decides whether the open file still fits, openFile finds and locks a file when it does
 * not, and writeAll sends out the formatted line. The lock lives as long as fd_ is open, so
 * closing the file is what frees it for others. Opening a file also triggers the removal of the
 * oldest ones. After a hand-over, events go straight to the successor.
 */
#include "Services/LogFiles/RollingFileSink.h"

#include "Platform/PrivateDirectory.h"
#include "Services/LogFiles/LoggingLineFormatter.h"

#include <spdlog/common.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pelmo::Services {

namespace {

// Bounds the search for a free file when many processes hold the day's files.
constexpr int kMaxOpenAttempts = 100;

// tm_year counts from 1900 and tm_mon from 0: for 2 January 2025 they are 125 and 0, giving
// 20250000 + 100 + 2 = 20250102.
int localDate(spdlog::log_clock::time_point time) {
    const std::time_t seconds = spdlog::log_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Deletes a log file unless another process still writes it: unlinking a file that is being
// written would silently lose that process's lines.
void removeUnlessHeld(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // The flock belongs to the open descriptor, so a file held by another sink of this process is
    // refused here too.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    ::close(fd);
}

} // namespace

RollingFileSink::RollingFileSink(RollingFileOptions options) : options_(std::move(options)) {
    formatter_ = std::make_unique<LoggingLineFormatter>();
}

RollingFileSink::~RollingFileSink() {
    closeFile();
}

void RollingFileSink::handOverTo(std::shared_ptr<spdlog::sinks::sink> successor) {
    std::lock_guard lock(mutex_);
    // The lock has to be gone before the successor opens a file, or it would skip this one and
    // start the next number.
    closeFile();
    successor_ = std::move(successor);
}

std::filesystem::path RollingFileSink::currentFile() {
    std::lock_guard lock(mutex_);
    return fd_ >= 0 ? options_.directory / current_.toString() : std::filesystem::path{};
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (successor_) {
        // Calling log() on a sink directly skips its level check, so it is made here.
        if (successor_->should_log(msg.level))
            successor_->log(msg);
        return;
    }

    const int date = localDate(msg.time);
    // The comparison is for inequality, so an event with an earlier date also switches files.
    if (fd_ < 0 || date != current_.date) {
        closeFile();
        openFile(date, 0);
    } else if (size_ >= options_.sizeLimitBytes) {
        const int next = current_.index + 1;
        closeFile();
        openFile(date, next);
    }

    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    writeAll(line.data(), line.size());
}

void RollingFileSink::openFile(int date, int firstIndex) {
    // A failure shows below, where the file cannot be opened.
    [[maybe_unused]] const auto ignored = Platform::PrivateDirectory::ensure(options_.directory);

    // Starts at the day's highest number, to go on appending there. With "_004" present and
    // firstIndex 0, it tries 4 first and moves to 5 if that file is locked or full.
    int index = std::max(firstIndex, highestExistingIndex(date));
    for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt, ++index) {
        const RollingFileName name{date, index};
        const auto path = options_.directory / name.toString();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            spdlog::throw_spdlog_ex("cannot open log file " + path.string(), errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, since close() may change errno.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                continue;
            spdlog::throw_spdlog_ex("cannot lock log file " + path.string(), error);
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 ||
            static_cast<std::uint64_t>(status.st_size) >= options_.sizeLimitBytes) {
            ::close(fd);
            continue;
        }
        // A file from an earlier version may be readable by others; ours are private.
        if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
        // The members change only once a file is open, locked and below the limit. After a throw
        // fd_ is still -1, so the next event tries to open a file again.
        fd_ = fd;
        current_ = name;
        size_ = static_cast<std::uint64_t>(status.st_size);
        // Must follow the assignment of current_, which is how the new file is left out of the
        // removal.
        removeSurplusFiles();
        return;
    }
    spdlog::throw_spdlog_ex("no free log file for the day in " + options_.directory.string());
}

void RollingFileSink::closeFile() {
    if (fd_ >= 0)
        ::close(fd_); // also releases the flock
    fd_ = -1;
    size_ = 0;
}

void RollingFileSink::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        // write() may take only part of the line; the loop sends the rest and counts just what was
        // written.
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            spdlog::throw_spdlog_ex("cannot write log file", errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        size_ += static_cast<std::uint64_t>(written);
    }
}

int RollingFileSink::highestExistingIndex(int date) const {
    int highest = 0;
    std::error_code error;
    // A folder that cannot be opened gives an empty iteration, and so number 0.
    for (const auto& entry : std::filesystem::directory_iterator(options_.directory, error)) {
        const auto name = RollingFileName::parse(entry.path().filename().string());
        if (name && name->date == date && name->index > highest)
            highest = name->index;
    }
    return highest;
}

void RollingFileSink::removeSurplusFiles() {
    std::vector<RollingFileName> others;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options_.directory, error)) {
        const auto name = RollingFileName::parse(entry.path().filename().string());
        if (name && *name != current_ && entry.is_regular_file(error))
            others.push_back(*name);
    }
    // The current file counts as one of those kept: a limit of 7 leaves 6 others. A limit of 0
    // acts like 1.
    const std::size_t keptOthers = options_.retainedFileCount > 0 ? options_.retainedFileCount - 1 : 0;
    if (others.size() <= keptOthers)
        return;
    // Newest first, so everything from position keptOthers on is surplus.
    std::sort(others.begin(), others.end(), std::greater<>());
    for (std::size_t i = keptOthers; i < others.size(); ++i)
        removeUnlessHeld(options_.directory / others[i].toString());
}

} // namespace Pelmo::Services
