#pragma once

// The reconnection plugin for the stand-in client, registered through UseDmtpReconnection in
// a plugin manager and running on a test io_context under a hand-driven clock.
#include "dmtp/actor/DmtpActorTestHarness.h"
#include "dmtp/link/HeartbeatTestClock.h"
#include "dmtp/link/ReconnectionTestClient.h"

#include "dmtp/codec/texts/UiLanguage.h"
#include "dmtp/link/DmtpPluginManagerExtension.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace pelmo::dmtp::test {

using TestReconnectionPlugin = DmtpReconnectionPlugin<ReconnectionTestClient>;

class ReconnectionTestFixture : public ::testing::Test {
protected:
    ReconnectionTestFixture() {
        SetUiLanguage(UiLanguage::English);
        plugin_ = DmtpPluginManagerExtension::UseDmtpReconnection<ReconnectionTestClient>(*manager_);
        plugin_->Timing->UtcNow = clock_.UtcNow();
        plugin_->Timing->Sleep = clock_.SleepFunction();
        plugin_->Timing->Executor = harness_.io.get_executor();
        client_->LastActive = clock_.Now();
    }
    ~ReconnectionTestFixture() override { manager_->Dispose(); }

    // Starts the operation on the test context and runs it as far as it goes.
    template <typename T> std::shared_ptr<std::optional<T>> Start(asio::awaitable<T> operation) {
        auto result = harness_.Start(std::move(operation));
        harness_.Settle();
        return result;
    }

    int LogLinesContaining(const std::string& text) const {
        const auto lines = client_->LogLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    ActorHarness harness_;
    HeartbeatTestClock clock_{harness_.io};
    std::shared_ptr<PluginManager> manager_ = std::make_shared<PluginManager>();
    std::shared_ptr<ReconnectionTestClient> client_ = std::make_shared<ReconnectionTestClient>();
    std::shared_ptr<TestReconnectionPlugin> plugin_;
};

} // namespace pelmo::dmtp::test
