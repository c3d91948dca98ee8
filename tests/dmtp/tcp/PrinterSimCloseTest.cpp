// How the real client ends a connection with the simulated printer: the printer's Close, a
// local close, a dropped socket and hostile bytes.
#include "dmtp/tcp/PrinterSimClientFixture.h"

#include "HostileBytes.h"

#include "dmtp/codec/texts/Resources.h"

#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace pelmo::printersim::test {
namespace {

using CloseTest = PrinterSimClientFixture;

// Pings in a loop for as long as the actor exists and is online, going back to the pool
// between pings so that a stopping pool can take its threads back.
struct PingTraffic {
    std::atomic<int> answered{0};
    std::atomic<int> running{0};
};

asio::awaitable<void> PingWhileOnline(std::weak_ptr<dmtp::DmtpActor> weakActor,
                                      std::shared_ptr<PingTraffic> traffic) {
    struct Running {
        PingTraffic& traffic;
        ~Running() { --traffic.running; }
    } running{*traffic};
    for (;;) {
        const auto actor = weakActor.lock();
        if (!actor || !actor->Online()) {
            co_return;
        }
        if (co_await actor->PingAsync(5000ms)) {
            ++traffic->answered;
        }
        co_await asio::post(dmtp::DmtpThreadPool::Executor(), asio::use_awaitable);
    }
}

std::shared_ptr<PingTraffic> StartPingTraffic(dmtp::TcpDmtpClient& client, int loops) {
    auto traffic = std::make_shared<PingTraffic>();
    for (int i = 0; i < loops; ++i) {
        ++traffic->running;
        asio::co_spawn(dmtp::DmtpThreadPool::Executor(), PingWhileOnline(client.GetDmtpActor(), traffic),
                       asio::detached);
    }
    return traffic;
}

template <typename Predicate> bool WaitUntil(Predicate done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(CloseTest, ThePrintersCloseRaisesClosingOnceThenClosedNotManual) {
    auto& client = ConnectedClient();
    ASSERT_TRUE(simulator_->SendClose("bye\nforged line"));
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    const auto events = events_->All();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "closing");
    EXPECT_EQ(events[0].message, "bye\nforged line");
    EXPECT_EQ(events[1].kind, "closed");
    EXPECT_FALSE(events[1].manual);
    EXPECT_FALSE(client.Online());
    EXPECT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.disconnects == 1; }));
}

TEST_F(CloseTest, ALocalCloseSaysCloseFirstThenRaisesClosingAndClosedManual) {
    auto& client = ConnectedClient();
    Await(client.CloseAsync("done"));
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    const auto events = events_->All();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "closing");
    EXPECT_EQ(events[1].kind, "closed");
    EXPECT_TRUE(events[1].manual);
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.disconnects == 1; }));
    const auto record = simulator_->Record();
    ASSERT_EQ(record.closes.size(), 1u);
    EXPECT_EQ(record.closes[0].reason, "done");
}

TEST_F(CloseTest, ADroppedSocketRaisesOnlyClosedWithTheRemoteDisconnectsText) {
    auto& client = ConnectedClient();
    ASSERT_TRUE(simulator_->Drop());
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    const auto events = events_->All();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "The remote terminal actively disconnects.");
    EXPECT_EQ(events[0].message, dmtp::SocketText(dmtp::SocketResource::RemoteDisconnects));
    EXPECT_FALSE(events[0].manual);
    EXPECT_FALSE(client.Online());

    // The closed event of the dropped socket must not take the next connection offline.
    Await(client.ConnectAsync(5000ms));
    EXPECT_TRUE(client.Online());
    EXPECT_TRUE(Ping());
    EXPECT_EQ(simulator_->Record().connections, 2);
}

TEST_F(CloseTest, BytesThatAreNotDmtpAbortTheConnection) {
    for (const auto& name : {"garbage", "wrong-head", "negative-length"}) {
        SCOPED_TRACE(name);
        auto& client = client_ ? *client_ : ConnectedClient();
        if (!client.Online()) {
            Await(client.ConnectAsync(5000ms));
        }
        const int closedBefore = events_->Count("closed");
        ASSERT_TRUE(simulator_->SendRaw(*HostileBytes::ByName(name)));
        ASSERT_TRUE(events_->WaitForCount("closed", closedBefore + 1));
        EXPECT_FALSE(events_->All().back().manual);
        EXPECT_FALSE(client.Online());
    }
}

TEST_F(CloseTest, UnreadableBodiesAreDroppedAndTheConnectionGoesOn) {
    auto& client = ConnectedClient();
    for (const auto& name : {"truncated-handshake", "truncated-ping", "bad-status"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(simulator_->SendRaw(*HostileBytes::ByName(name)));
        EXPECT_TRUE(simulator_->PingClient(5s));
        EXPECT_TRUE(client.Online());
    }
    EXPECT_EQ(events_->Count("closed"), 0);
}

TEST_F(CloseTest, AnOversizedFrameDoesNotWedgeTheClient) {
    auto& client = ConnectedClient();
    ASSERT_TRUE(simulator_->SendRaw(HostileBytes::OversizedLength()));
    ASSERT_TRUE(simulator_->Drop());
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    EXPECT_FALSE(client.Online());
}

TEST_F(CloseTest, DisposingTheClientClosesItsSocket) {
    auto& client = ConnectedClient();
    client.Dispose();
    EXPECT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.disconnects == 1; }));
    EXPECT_FALSE(client.Online());
}

// Pings in flight both ways while the client is disposed and dropped: every loop ends,
// nothing keeps the client alive, and each disposal closes exactly one socket.
TEST_F(CloseTest, DisposingAndDroppingAClientWithPingsInFlightReleasesIt) {
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ConnectedClient();
        const auto traffic = StartPingTraffic(*client_, 4);
        ASSERT_TRUE(WaitUntil([&] { return traffic->answered.load() >= 8; }));
        ASSERT_TRUE(simulator_->PingClient(5s));
        const std::weak_ptr<dmtp::TcpDmtpClient> weakClient = client_;
        const std::weak_ptr<dmtp::DmtpActor> weakActor = client_->GetDmtpActor();
        client_->Dispose();
        client_->Dispose();
        client_.reset();
        EXPECT_TRUE(WaitUntil([&] { return traffic->running.load() == 0; }));
        EXPECT_TRUE(WaitUntil([&] { return weakClient.expired() && weakActor.expired(); }));
        EXPECT_TRUE(simulator_->WaitFor([&](const SimRecord& r) { return r.disconnects == round + 1; }));
    }
    EXPECT_EQ(simulator_->Record().connections, kRounds);
}

// The process ends while a connection is open and pings are in flight: the pool's threads
// must be done before the process-wide objects their handlers reach are destroyed.
TEST_F(CloseTest, TheProcessExitsCleanlyWithPingsInFlight) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EXIT(
            {
                ConnectedClient();
                const auto traffic = StartPingTraffic(*client_, 4);
                if (!WaitUntil([&] { return traffic->answered.load() >= 20; })) {
                    std::_Exit(3);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A program that shuts the pool down itself, before exiting: the handlers that were running
// finish, nothing else runs afterwards, and a second shutdown (the one at exit) is harmless.
TEST_F(CloseTest, AShutDownPoolRunsNothingMore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ConnectedClient();
            const auto traffic = StartPingTraffic(*client_, 4);
            if (!WaitUntil([&] { return traffic->answered.load() >= 20; })) {
                std::_Exit(3);
            }
            dmtp::DmtpThreadPool::Shutdown();
            const int answered = traffic->answered.load();
            auto ran = std::make_shared<std::atomic<bool>>(false);
            asio::post(dmtp::DmtpThreadPool::Executor(), [ran] { ran->store(true); });
            dmtp::DmtpThreadPool::Shutdown();
            // Long enough for a running pool to answer many pings and run the posted handler.
            std::this_thread::sleep_for(50ms);
            std::exit(!ran->load() && traffic->answered.load() == answered ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelmo::printersim::test
