#pragma once

#include "dmtp/async/DmtpThreadPool.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Runs a protocol operation on the protocol's pool and waits for it; its error is rethrown.
template <typename T> T awaitOnPool(asio::awaitable<T> operation) {
    return asio::co_spawn(pelmo::dmtp::DmtpThreadPool::Executor(), std::move(operation), asio::use_future)
        .get();
}

// A connection logger whose entries ("message" only) the test reads. The entries live in the
// sink, which the logger owns: a connection's loop may still log after the test is over.
class CapturedLogger {
public:
    CapturedLogger()
        : sink_(std::make_shared<TextSink>()), logger_(std::make_shared<spdlog::logger>("captured", sink_)) {
        logger_->set_level(spdlog::level::trace);
    }

    const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
    std::string text() { return sink_->text(); }
    bool contains(const std::string& part) { return text().find(part) != std::string::npos; }

private:
    class TextSink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() {
            std::lock_guard lock(mutex_);
            return text_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            text_.append(msg.payload.data(), msg.payload.size());
            text_.push_back('\n');
        }
        void flush_() override {}

    private:
        std::string text_;
    };

    std::shared_ptr<TextSink> sink_;
    std::shared_ptr<spdlog::logger> logger_;
};
