#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <filesystem>
#include <mutex>

namespace Pelmo::PrinterLinks {

// The protocol connections' log: one folder per local date named "[yyyy-MM-dd]" under the
// root, numbered files 0000.log, 0001.log… in it. The first write of the process into a
// day's folder takes the first number whose file is missing or at most 1 MiB, and that file
// is kept for the rest of the day. Each entry: time "yyyy-MM-dd HH:mm:ss ffff", level, text.
// The entries carry peer texts and user ids, so the folders are 0700 and the files 0600.
class DmtpFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr std::uint64_t kReusableFileSize = 1024 * 1024;

    explicit DmtpFileSink(std::filesystem::path root);
    ~DmtpFileSink() override;

    DmtpFileSink(const DmtpFileSink&) = delete;
    DmtpFileSink& operator=(const DmtpFileSink&) = delete;

    // The file written last; empty before the first entry.
    std::filesystem::path currentFile();

    // The entry as it is written, without its line end.
    static std::string formatEntry(const spdlog::details::log_msg& msg);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    void openForDay(int day, const std::string& folderName);
    void closeFile();

    std::filesystem::path root_;
    std::filesystem::path file_;
    int fd_ = -1;
    int day_ = -1;
};

} // namespace Pelmo::PrinterLinks
