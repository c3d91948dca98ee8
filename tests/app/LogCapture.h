/*
 * Hooks an in-memory sink into spdlog's default logger for the lifetime of one object, so a test
 * can search what was logged meanwhile. Records are appended to a single string in arrival order,
 * and readers get a copy of it.
 */
#pragma once

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

// Captures the lines of the process-wide logger as "[level] message" while it lives. The
// links log from the protocol's threads while a test reads, so reads take the sink's lock.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<TextSink>()) {
        sink_->set_pattern("[%l] %v");
        spdlog::default_logger()->sinks().push_back(sink_);
        // The old level is saved before it is lowered to trace. At a higher level the logger would
        // drop debug records before they reach the sink.
        savedLevel_ = spdlog::default_logger()->level();
        spdlog::default_logger()->set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        std::erase(spdlog::default_logger()->sinks(), sink_);
        spdlog::default_logger()->set_level(savedLevel_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return sink_->text(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    void clear() { sink_->clear(); }

private:
    class TextSink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() {
            std::lock_guard guard(mutex_);
            return text_;
        }
        void clear() {
            std::lock_guard guard(mutex_);
            text_.clear();
        }

    protected:
        // base_sink already holds mutex_ when it calls this, so locking here again would deadlock.
        // The formatter ends each record with a line break.
        void sink_it_(const spdlog::details::log_msg& msg) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(msg, formatted);
            text_.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

    private:
        std::string text_;
    };

    std::shared_ptr<TextSink> sink_;
    spdlog::level::level_enum savedLevel_ = spdlog::level::info;
};
