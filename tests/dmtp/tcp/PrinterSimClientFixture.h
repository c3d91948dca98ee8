/*
 * Connects a client and a simulated printer inside the test process. SetUp starts the simulator
 * first, since MakeConfig needs its port; SetUpClient then builds the client from that
 * configuration, and ConnectedClient also connects it. The configured plugins copy each event into
 * ClientEvents, which is locked so that the test thread can wait for events and read them while
 * others arrive.
 */
#pragma once

// The real client (TcpDmtpClient) against the printer simulator on 127.0.0.1 with a free
// port: the fixture builds both, records the client's plugin events and runs the client's
// awaitables to completion from the test thread.
#include "PrinterSimulator.h"

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/texts/UiLanguage.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/BuildClientResult.h"
#include "dmtp/tcp/SocketConfig.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmo::printersim::test {

// Polls `condition` every 2 ms until it holds (true) or `limit` has passed (false).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The steady clock keeps the limit right when the system time changes. The condition is tested
    // before the time, so it is checked at least once even with a limit of zero.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using namespace std::chrono_literals;

// The client's first HandshakeRequest body for the fixture's option.
inline constexpr std::string_view kFirstHandshakeBody =
    "{\n  \"Token\": \"abcd\",\n  \"Metadata\": {\n    \"mrva\": \"a\",\n    \"UserId\": \"7\",\n"
    "    \"UserName\": \"\\u5F20\\u4E09\"\n  },\n  \"Id\": null,\n  \"Message\": null,\n  \"Sign\": 0,\n"
    "  \"Status\": 0\n}";

// Runs a client operation on the protocol's pool and waits for it; its error is rethrown here.
template <typename T> T Await(asio::awaitable<T> operation) {
    // get() blocks the calling thread, so this must not be called from a pool thread: that thread
    // might be needed to run the very operation it waits for.
    return asio::co_spawn(dmtp::DmtpThreadPool::Executor(), std::move(operation), asio::use_future).get();
}

// The plugin events that the client raised, in order.
class ClientEvents {
public:
    // Only "closed" events fill in manual and only "received" ones fill in flag; elsewhere they
    // keep their defaults.
    struct Event {
        std::string kind; // "closing", "closed" or "received"
        std::optional<std::string> message;
        bool manual = false;
        std::uint16_t flag = 0;
    };

    void Add(Event event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        // Notifying after the lock is released lets a woken waiter take the mutex straight away.
        changed_.notify_all();
    }
    // Returns a copy, so the test can go through it without the lock while new events come in.
    std::vector<Event> All() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int Count(std::string_view kind) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.kind == kind; }));
    }
    // Holds as soon as at least `count` events of the kind are there, including those that came
    // before the call. After 10 seconds without them it gives false.
    bool WaitForCount(std::string_view kind, int count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] {
            return std::count_if(events_.begin(), events_.end(),
                                 [&](const Event& e) { return e.kind == kind; }) >= count;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

class PrinterSimClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the language, because tests compare message texts.
        dmtp::SetUiLanguage(dmtp::UiLanguage::English);
        PrinterSimOptions options;
        // With port 0 the system picks a free port, which is known only once Start has succeeded.
        options.port = 0;
        // The same token as the default in MakeConfig; a test gets a mismatch by passing another
        // one there.
        options.behaviour.verifyToken = "abcd";
        simulator_ = std::make_unique<PrinterSimulator>(std::move(options));
        // A failure here skips the test's body, but TearDown still runs.
        ASSERT_TRUE(simulator_->Start()) << simulator_->LastError();
    }

    void TearDown() override {
        // Empty when the test never set up a client. The client goes first, while the simulator is
        // still there to see it disconnect.
        if (client_) {
            client_->Dispose();
        }
        simulator_->Stop();
    }

    std::shared_ptr<dmtp::SocketConfig> MakeConfig(std::string token = "abcd") {
        auto config = std::make_shared<dmtp::SocketConfig>();
        dmtp::SocketConfigExtension::SetRemoteIPHost(
            *config, dmtp::IPHost("127.0.0.1:" + std::to_string(simulator_->Port())));
        dmtp::DmtpOption option;
        option.VerifyToken = std::move(token);
        option.Metadata = dmtp::Metadata{{"mrva", "a"}, {"UserId", "7"}, {"UserName", "张三"}};
        dmtp::DmtpConfigExtension::SetDmtpOption(*config, option);
        // Captures the shared recorder and not the fixture, so a late event still has a valid
        // place to go even if the client outlives the test.
        config->ConfigurePlugins = [events = events_](dmtp::PluginManager& manager) {
            manager.Add<dmtp::IDmtpClosingPlugin>(
                [events](dmtp::ClosingEventArgs& e) -> asio::awaitable<void> {
                    events->Add({"closing", e.Message});
                    co_await e.InvokeNext();
                });
            manager.Add<dmtp::IDmtpClosedPlugin>([events](dmtp::ClosedEventArgs& e) -> asio::awaitable<void> {
                events->Add({"closed", e.Message, e.Manual});
                co_await e.InvokeNext();
            });
            manager.Add<dmtp::IDmtpReceivedPlugin>([events](dmtp::DmtpMessageEventArgs& e)
                                                       -> asio::awaitable<void> {
                // The fields are filled by position, so manual needs its false here for the flag
                // to land in the right one.
                events->Add({"received", e.DmtpMessage.GetBodyString(), false, e.DmtpMessage.ProtocolFlags});
                co_await e.InvokeNext();
            });
        };
        return config;
    }

    // A client set up against the simulator, not yet connected.
    dmtp::TcpDmtpClient& SetUpClient(std::string token = "abcd") {
        client_ = dmtp::TcpDmtpClient::Create();
        Await(client_->SetupAsync(MakeConfig(std::move(token))));
        return *client_;
    }

    // An error while connecting is rethrown by Await and fails the test. The reference stays valid
    // as long as client_ holds the client.
    dmtp::TcpDmtpClient& ConnectedClient() {
        SetUpClient();
        Await(client_->ConnectAsync(5000ms));
        return *client_;
    }

    bool Ping(std::chrono::milliseconds timeout = 5000ms) {
        return Await(client_->GetDmtpActor()->PingAsync(timeout));
    }

    // Declared first and so destroyed last, after the client and the simulator.
    std::shared_ptr<ClientEvents> events_ = std::make_shared<ClientEvents>();
    std::unique_ptr<PrinterSimulator> simulator_;
    std::shared_ptr<dmtp::TcpDmtpClient> client_;
};

// The error of a failed operation, as its type's check and its message.
template <typename TError, typename F> std::string ErrorMessageOf(F operation) {
    // The expected type is tried first, since the general handler would otherwise take its errors
    // too. The two fallback texts make a comparison with the expected message fail and show what
    // happened.
    try {
        operation();
    } catch (const TError& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("unexpected error: ") + error.what();
    }
    return "no error";
}

// Changes a copy of the current behaviour and sets it back whole, so settings that `change` does
// not touch keep their values.
inline void ConfigureSimulator(PrinterSimulator& simulator,
                               const std::function<void(PrinterSimBehaviour&)>& change) {
    auto behaviour = simulator.Behaviour();
    change(behaviour);
    simulator.SetBehaviour(behaviour);
}

} // namespace pelmo::printersim::test
