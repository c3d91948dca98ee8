#include "dmtp/link/ReconnectionLog.h"

#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/codec/texts/Resources.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <typeinfo>

namespace pelmo::dmtp {

namespace {

struct ErrorDescription {
    std::string Message;
    std::string Kind;
};

ErrorDescription Describe(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return {e.what(), typeid(e).name()};
    } catch (...) {
    }
    return {CoreText(CoreResource::UnknownError), "unknown"};
}

} // namespace

void ReconnectionLog::Debug(const std::shared_ptr<spdlog::logger>& logger, std::string_view text) noexcept {
    if (!logger) {
        return;
    }
    try {
        logger->debug("{}: {}", Source, text);
    } catch (...) {
    }
}

void ReconnectionLog::Error(const std::shared_ptr<spdlog::logger>& logger,
                            std::exception_ptr error) noexcept {
    if (!logger) {
        return;
    }
    try {
        const auto description = Describe(error);
        logger->error("{}: {} [{}]", Source, DmtpLogText::Escape(description.Message), description.Kind);
    } catch (...) {
    }
}

std::string ReconnectionLog::PollingBegin(std::chrono::milliseconds interval) {
    return SocketText(SocketResource::PollingBegin, {TimeSpanText(interval)});
}

std::string ReconnectionLog::TimeSpanText(std::chrono::milliseconds duration) {
    using namespace std::chrono;
    std::string text;
    if (duration < milliseconds::zero()) {
        text = "-";
        duration = -duration;
    }
    const auto days = duration_cast<hours>(duration).count() / 24;
    if (days > 0) {
        text += fmt::format("{}.", days);
    }
    text += fmt::format("{:02}:{:02}:{:02}", duration_cast<hours>(duration).count() % 24,
                        duration_cast<minutes>(duration).count() % 60,
                        duration_cast<seconds>(duration).count() % 60);
    if (const auto fraction = duration.count() % 1000; fraction != 0) {
        // Seven digits of a second, as a time span shows them.
        text += fmt::format(".{:07}", fraction * 10000);
    }
    return text;
}

} // namespace pelmo::dmtp
