#pragma once

#include "dmtp/async/DmtpThreadPool.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

// Runs a protocol operation on the protocol's pool and waits for it; its error is rethrown.
template <typename T> T awaitOnPool(asio::awaitable<T> operation) {
    return asio::co_spawn(pelmo::dmtp::DmtpThreadPool::Executor(), std::move(operation), asio::use_future)
        .get();
}

// A connection logger whose entries ("message" only) the test reads.
class CapturedLogger {
public:
    CapturedLogger()
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
          logger_(std::make_shared<spdlog::logger>("captured", sink_)) {
        sink_->set_pattern("%v");
        logger_->set_level(spdlog::level::trace);
    }

    const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
    std::string text() {
        logger_->flush();
        return stream_.str();
    }
    bool contains(const std::string& part) { return text().find(part) != std::string::npos; }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> logger_;
};
