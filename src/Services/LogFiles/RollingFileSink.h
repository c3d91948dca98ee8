#pragma once

#include "Services/LogFiles/RollingFileName.h"

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace Pelmo::Services {

struct RollingFileOptions {
    std::filesystem::path directory;
    std::uint64_t sizeLimitBytes = 10'000'000;
    std::size_t retainedFileCount = 7;
};

// The main log file. One file per local date (taken from each event's own time stamp, so a
// test steers the date through the time it logs with), a new numbered file of the same day
// once a file has reached the size limit, and only the newest files kept. Every line goes to
// the kernel at once (no buffer of ours). The file being written is held under an exclusive
// flock, so another process, or another sink of this process, begins the next numbered file
// of the day rather than interleaving lines with ours. The lines hold phone numbers and the
// settings text, so the folder is private (0700) and the files are 0600, an existing folder
// or file of this user included.
class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RollingFileSink(RollingFileOptions options);
    ~RollingFileSink() override;

    RollingFileSink(const RollingFileSink&) = delete;
    RollingFileSink& operator=(const RollingFileSink&) = delete;

    // Closes the file (and so releases its lock) and passes every later event to `successor`.
    // Re-configuring the logger uses it: a logger still holding this sink keeps working, and
    // the successor can take over the very file this sink had.
    void handOverTo(std::shared_ptr<spdlog::sinks::sink> successor);

    // The file written last; empty before the first event and after a hand-over.
    std::filesystem::path currentFile();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    void openFile(int date, int firstIndex);
    void closeFile();
    void writeAll(const char* data, std::size_t size);
    void removeSurplusFiles();
    int highestExistingIndex(int date) const;

    RollingFileOptions options_;
    std::shared_ptr<spdlog::sinks::sink> successor_;
    int fd_ = -1;
    RollingFileName current_;
    std::uint64_t size_ = 0;
};

} // namespace Pelmo::Services
