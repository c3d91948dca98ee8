// How the real client ends a connection with the simulated printer: the printer's Close, a
// local close, a dropped socket and hostile bytes.
#include "PrinterSimClientFixture.h"

#include "HostileBytes.h"

#include "dmtp/Resources.h"

namespace pelmo::printersim::test {
namespace {

using CloseTest = PrinterSimClientFixture;

TEST_F(CloseTest, ThePrintersCloseRaisesClosingOnceThenClosedNotManual) {
    auto& client = ConnectedClient();
    // The line break in the reason must reach the event unchanged.
    ASSERT_TRUE(simulator_->SendClose("bye\nforged line"));
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    const auto events = events_->All();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "closing");
    EXPECT_EQ(events[0].message, "bye\nforged line");
    EXPECT_EQ(events[1].kind, "closed");
    // Not manual, because the printer began the close.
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
    // Waiting for the disconnect first makes sure the Close message, which is sent before the
    // socket ends, is already in the record read below.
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
    // No Close message came, so there is no closing event before this one.
    ASSERT_EQ(events.size(), 1u);
    // The literal pins the wording itself; the next check ties it to the resource table.
    EXPECT_EQ(events[0].message, "The remote terminal actively disconnects.");
    EXPECT_EQ(events[0].message, dmtp::SocketText(dmtp::SocketResource::RemoteDisconnects));
    EXPECT_FALSE(events[0].manual);
    EXPECT_FALSE(client.Online());

    // The closed event of the dropped socket must not take the next connection offline.
    Await(client.ConnectAsync(5000ms));
    EXPECT_TRUE(client.Online());
    EXPECT_TRUE(Ping());
    // The first connection and the one made after the drop.
    EXPECT_EQ(simulator_->Record().connections, 2);
}

TEST_F(CloseTest, BytesThatAreNotDmtpAbortTheConnection) {
    for (const auto& name : {"garbage", "wrong-head", "negative-length"}) {
        SCOPED_TRACE(name);
        // Only the first round has to create the client. Later rounds reuse it and connect again,
        // because the bytes before them ended the connection.
        auto& client = client_ ? *client_ : ConnectedClient();
        if (!client.Online()) {
            Await(client.ConnectAsync(5000ms));
        }
        // Events pile up over the rounds, so the wait below is for one more than there were, not
        // for a fixed number.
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
        // The ping follows the unreadable frame on the same connection, so an answer shows that
        // the client got past it and still reads.
        EXPECT_TRUE(simulator_->PingClient(5s));
        EXPECT_TRUE(client.Online());
    }
    // Counted over all three bodies, so a close followed by a quick reconnect would be noticed
    // too.
    EXPECT_EQ(events_->Count("closed"), 0);
}

TEST_F(CloseTest, AnOversizedFrameDoesNotWedgeTheClient) {
    auto& client = ConnectedClient();
    ASSERT_TRUE(simulator_->SendRaw(HostileBytes::OversizedLength()));
    // The drop comes right behind the oversized frame, and the client must still notice the lost
    // socket and raise closed.
    ASSERT_TRUE(simulator_->Drop());
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    EXPECT_FALSE(client.Online());
}

TEST_F(CloseTest, DisposingTheClientClosesItsSocket) {
    auto& client = ConnectedClient();
    // Called without CloseAsync first, so disposing alone has to end the connection that the
    // printer sees.
    client.Dispose();
    EXPECT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.disconnects == 1; }));
    EXPECT_FALSE(client.Online());
}

} // namespace
} // namespace pelmo::printersim::test
