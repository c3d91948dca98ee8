/*
 * Turns errors and durations into entries for a spdlog logger. Error passes its exception through
 * Describe for a message and a kind, while PollingBegin builds its text on TimeSpanText. Debug and
 * Error drop whatever formatting or logging throws, so the loops can log without a handler of
 * their own.
 */
#include "dmtp/link/ReconnectionLog.h"

#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/codec/texts/Resources.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <iterator>
#include <typeinfo>

namespace pelmo::dmtp {

namespace {

struct ErrorDescription {
    std::string Message;
    std::string Kind;
};

// An exception_ptr can be read only by rethrowing it. A null pointer and a thrown value not
// derived from std::exception both reach the last return.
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
    // One buffer instead of std::string appends: g++ 12 at -O2/-O3 reports false overflows
    // (-Wstringop-overflow, -Wrestrict) on an assignment followed by appends.
    fmt::memory_buffer text;
    const auto out = std::back_inserter(text);
    if (duration < milliseconds::zero()) {
        text.push_back('-');
        duration = -duration;
    }
    // Days appear only from 24 hours on, and the hours below are then the remainder: 90061500 ms
    // is 25 hours, 1 minute and 1.5 seconds, written as "1.01:01:01.5000000".
    const auto days = duration_cast<hours>(duration).count() / 24;
    if (days > 0) {
        fmt::format_to(out, "{}.", days);
    }
    fmt::format_to(out, "{:02}:{:02}:{:02}", duration_cast<hours>(duration).count() % 24,
                   duration_cast<minutes>(duration).count() % 60,
                   duration_cast<seconds>(duration).count() % 60);
    // Whole seconds get no fraction. Padding keeps the leading zeros: 5 ms becomes 50000 and is
    // written as ".0050000".
    if (const auto fraction = duration.count() % 1000; fraction != 0) {
        // Seven digits of a second, as a time span shows them.
        fmt::format_to(out, ".{:07}", fraction * 10000);
    }
    return fmt::to_string(text);
}

} // namespace pelmo::dmtp
