// Pings both ways, id reset and feature frames between the real client and the simulated printer.
#include "dmtp/tcp/PrinterSimClientFixture.h"

#include "dmtp/codec/json/DmtpJsonContext.h"

namespace pelmo::printersim::test {
namespace {

using TrafficTest = PrinterSimClientFixture;

TEST_F(TrafficTest, PingsGoBothWays) {
    ConnectedClient();
    // The client's ping goes first; the simulator's ping to the client must not add a second frame
    // with flag 5 to the record.
    EXPECT_TRUE(Ping());
    EXPECT_TRUE(simulator_->PingClient(5s));

    const auto requests = simulator_->Record().FramesWithFlag(5);
    ASSERT_EQ(requests.size(), 1u);
    const auto request = dmtp::DmtpJsonContext::Deserialize<dmtp::WaitPing>(requests[0].BodyText());
    EXPECT_EQ(request->SourceId, "printer-sim-client");
    EXPECT_EQ(request->TargetId, std::nullopt);
    EXPECT_EQ(simulator_->Record().pingsAnswered, 1);
}

TEST_F(TrafficTest, TheClientsPingFailsOnARefusalOrWithoutAnAnswer) {
    ConnectedClient();
    ConfigureSimulator(*simulator_, [](auto& b) { b.pingAnswerStatus = 5; });
    EXPECT_FALSE(Ping());
    // A refusal is an answer, so the ping above can fail without using up its limit; without an
    // answer it fails only once the 100 ms are over.
    ConfigureSimulator(*simulator_, [](auto& b) { b.answerPings = false; });
    EXPECT_FALSE(Ping(100ms));
    ConfigureSimulator(*simulator_, [](auto& b) {
        b.answerPings = true;
        b.pingAnswerStatus = 1;
    });
    // Neither kind of failed ping costs the connection: the same link answers again.
    EXPECT_TRUE(Ping());
}

TEST_F(TrafficTest, ThePrinterResetsTheClientsId) {
    auto& client = ConnectedClient();
    const auto answer = simulator_->ResetClientId("abc", 5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 1);
    EXPECT_EQ(answer->OldId, "printer-sim-client");
    EXPECT_EQ(answer->NewId, "abc");
    EXPECT_EQ(client.GetDmtpActor()->Id(), "abc");
}

TEST_F(TrafficTest, FeatureFramesReachTheReceivedPluginsAndReservedOnesDoNot) {
    ConnectedClient();
    // The reserved frame goes first, so if it were passed on it would stand ahead of the feature
    // frame in the list.
    ASSERT_TRUE(simulator_->SendFrame(12, "reserved"));
    ASSERT_TRUE(simulator_->SendFrame(44, "feature"));
    ASSERT_TRUE(simulator_->SendFrame(20, ""));
    ASSERT_TRUE(events_->WaitForCount("received", 2));
    // A full round trip behind the three frames gives a surplus event time to show up before the
    // list is read.
    EXPECT_TRUE(simulator_->PingClient(5s));
    const auto events = events_->All();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].flag, 44);
    EXPECT_EQ(events[0].message, "feature");
    EXPECT_EQ(events[1].flag, 20);
    // An empty body reaches the plugin as no message, not as an empty string.
    EXPECT_EQ(events[1].message, std::nullopt);
}

} // namespace
} // namespace pelmo::printersim::test
