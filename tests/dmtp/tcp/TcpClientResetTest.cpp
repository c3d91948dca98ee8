// A peer that resets the connection while the client still owes it answers: every send that
// fails or waits for the send turn ends at once, the link is reported closed and the
// reconnection brings it back.
#include "dmtp/tcp/TcpDmtpClientTestPeer.h"

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/texts/UiLanguage.h"
#include "dmtp/link/DmtpPluginManagerExtension.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pelmo::dmtp::test {
namespace {

using namespace std::chrono_literals;

// The closed events, as "<manual>:<message>", for a waiting test thread.
class ResetClosedLog {
public:
    void Add(const ClosedEventArgs& e) {
        {
            std::lock_guard guard(lock_);
            closes_.push_back(std::to_string(e.Manual) + ":" + e.Message.value_or("<null>"));
        }
        changed_.notify_all();
    }
    bool WaitForCount(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return closes_.size() >= count; });
    }
    std::vector<std::string> Snapshot() {
        std::lock_guard guard(lock_);
        return closes_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> closes_;
};

asio::awaitable<void> RecordClose(std::shared_ptr<ResetClosedLog> log, ClosedEventArgs& e) {
    log->Add(e);
    co_await e.InvokeNext();
}

// Ping requests that the client answers on its receive path, one after the other.
std::vector<std::uint8_t> PingBurst(int count) {
    std::vector<std::uint8_t> bytes;
    for (int sign = 1; sign <= count; ++sign) {
        const auto frame = FrameBytes(5, R"({"Sign":)" + std::to_string(sign) + R"(,"Status":0})");
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

bool OnlineWithin(const TcpDmtpClient& client, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!client.Online()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(TcpClientResetTest, AResetWhileAnswersAreOwedClosesTheLinkAtOnceAndItReconnects) {
    SetUiLanguage(UiLanguage::English);
    ScriptedPeer peer;
    auto closes = std::make_shared<ResetClosedLog>();
    auto config = std::make_shared<SocketConfig>();
    SocketConfigExtension::SetRemoteIPHost(*config, IPHost("127.0.0.1:" + std::to_string(peer.Port())));
    DmtpConfigExtension::SetDmtpOption(*config, DmtpOption{"tok", std::nullopt, Metadata{{"UserId", "7"}}});
    config->ConfigurePlugins = [closes](PluginManager& plugins) {
        plugins.Add<IDmtpClosedPlugin>([closes](ClosedEventArgs& e) { return RecordClose(closes, e); });
        auto reconnection = DmtpPluginManagerExtension::UseDmtpReconnection<TcpDmtpClient>(plugins);
        reconnection->Timing->FirstRetryPause = 10ms;
        reconnection->Timing->RetryPauseLimit = 50ms;
    };
    auto client = TcpDmtpClient::Create();
    // Also when a round fails: the reconnection loop would otherwise keep the client going.
    const std::unique_ptr<TcpDmtpClient, void (*)(TcpDmtpClient*)> disposeAtEnd(
        client.get(), [](TcpDmtpClient* c) { c->Dispose(); });
    Await(client->SetupAsync(config));
    auto connect = StartOnPool(client->ConnectAsync(5s));
    ASSERT_TRUE(peer.AcceptWithin(5s));
    peer.AnswerHandshake(1);
    connect.get();

    // The reset lands anywhere among the answers: before the first, between two, or after
    // the last. Each round is one throw of those dice.
    constexpr int kRounds = 100;
    const auto burst = PingBurst(64);
    const std::vector<std::uint8_t> body(100);
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        peer.Write(burst);
        // Sends from off the receive path, queued for the send turn behind the answers.
        std::vector<std::future<void>> queued;
        for (int i = 0; i < 4; ++i) {
            queued.push_back(StartOnPool(client->GetDmtpActor()->SendAsync(44, body)));
        }
        peer.Reset();

        ASSERT_TRUE(closes->WaitForCount(static_cast<std::size_t>(round), 1s)) << "no closed event";
        for (auto& send : queued) {
            ASSERT_EQ(send.wait_for(1s), std::future_status::ready) << "a send still waits";
            try {
                send.get();
            } catch (const std::exception&) {
                // Sent before the reset, or failed by it: either way it ended.
            }
        }
        ASSERT_TRUE(peer.AcceptWithin(5s)) << "no reconnection";
        peer.AnswerHandshake(1);
        ASSERT_TRUE(OnlineWithin(*client, 5s));
    }
    for (const auto& close : closes->Snapshot()) {
        // A loss, never taken for a local close, with the socket's error as its text.
        EXPECT_EQ(close.rfind("0:", 0), 0U) << close;
        EXPECT_GT(close.size(), 2U) << close;
    }
}

} // namespace
} // namespace pelmo::dmtp::test
