#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

// Captures the lines of the process-wide logger as "[level] message" while it lives.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
        sink_->set_pattern("[%l] %v");
        spdlog::default_logger()->sinks().push_back(sink_);
        savedLevel_ = spdlog::default_logger()->level();
        spdlog::default_logger()->set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        std::erase(spdlog::default_logger()->sinks(), sink_);
        spdlog::default_logger()->set_level(savedLevel_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return stream_.str(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    void clear() { stream_.str({}); }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum savedLevel_ = spdlog::level::info;
};
