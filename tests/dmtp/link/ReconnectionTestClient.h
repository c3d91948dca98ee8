#pragma once

// A stand-in client for the reconnection plugin: connects succeed or are refused as the
// test says and are recorded with their time-outs; Online, the last traffic and the actor
// (for the default check's ping) are set by the test. Everything runs on one test thread.
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/async/Cancellation.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/plugins/IConfigObject.h"
#include "dmtp/plugins/IDmtpActorObject.h"

#include <asio/awaitable.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {

class ReconnectionTestClient : public IConfigObject, public IDmtpActorObject {
public:
    ReconnectionTestClient() {
        logger_ = std::make_shared<spdlog::logger>("reconnection-test",
                                                   std::make_shared<spdlog::sinks::ostream_sink_st>(Log));
        logger_->set_pattern("%l %v");
        logger_->set_level(spdlog::level::debug);
    }

    asio::awaitable<void> ConnectAsync(std::chrono::milliseconds timeout, CancellationToken = {}) {
        Connects.push_back(timeout);
        if (RefusedConnects != 0) {
            if (RefusedConnects > 0) {
                --RefusedConnects;
            }
            throw NotConnectedError("refused");
        }
        IsOnline = true;
        co_return;
    }

    bool Online() const { return IsOnline; }
    std::chrono::system_clock::time_point GetLastActiveTime() const { return LastActive; }
    std::shared_ptr<spdlog::logger> Logger() const { return WithLogger ? logger_ : nullptr; }
    std::shared_ptr<DmtpActor> GetDmtpActor() const override { return Actor; }

    // Lines of the log, "level text" each.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(Log.str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Negative: every connect is refused.
    int RefusedConnects = 0;
    bool IsOnline = false;
    bool WithLogger = true;
    std::chrono::system_clock::time_point LastActive;
    std::shared_ptr<DmtpActor> Actor;
    std::vector<std::chrono::milliseconds> Connects;
    std::ostringstream Log;

private:
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace pelmo::dmtp::test
