// Connect and handshake of the real client against the simulated printer on loopback.
#include "dmtp/tcp/PrinterSimClientFixture.h"

#include "dmtp/codec/texts/DmtpErrors.h"

#include <future>

namespace pelmo::printersim::test {
namespace {

using HandshakeTest = PrinterSimClientFixture;

// Goes through BuildClientAsync, which returns a result holding the client and any error. The
// client is stored in the fixture before the first assertion, so a failed check does not leave it
// outside the fixture's care.
TEST_F(HandshakeTest, ThePrinterSeesTheTokenAndMetadataToTheByteAndGrantsAnId) {
    auto result = Await(dmtp::BuildClientAsync(MakeConfig()));
    client_ = result.Client;
    ASSERT_TRUE(result.Connected());
    EXPECT_TRUE(client_->Online());
    EXPECT_EQ(client_->GetDmtpActor()->Id(), "printer-sim-client");

    const auto record = simulator_->Record();
    ASSERT_EQ(record.handshakes.size(), 1u);
    EXPECT_EQ(record.handshakes[0].body, kFirstHandshakeBody);
    EXPECT_EQ(record.handshakes[0].token, "abcd");
    EXPECT_EQ(record.handshakes[0].metadata->Find("UserName")->value(), "张三");
    const auto frames = record.FramesWithFlag(1);
    ASSERT_EQ(frames.size(), 1u);
    // Encoding the recorded body again gives the frame's size: the 8-byte header plus 170 bytes of
    // JSON.
    EXPECT_EQ(SimFrame::Encode(1, frames[0].BodyText()).size(), 8u + 170u);
}

// A refusal ends the attempt, not the connection. One connection with two handshakes, the second
// on connection 0 with Sign 1, shows that the client used its open socket again and took the next
// Sign.
TEST_F(HandshakeTest, ARefusedHandshakeKeepsTheSocketAndTheNextConnectHandshakesAgain) {
    ConfigureSimulator(*simulator_, [](auto& b) {
        b.handshakeMode = HandshakeMode::Refuse;
        b.refusalMessage = "denied";
    });
    auto& client = SetUpClient();
    EXPECT_EQ(ErrorMessageOf<dmtp::TokenVerifyException>([&] { Await(client.ConnectAsync(5000ms)); }),
              "denied");
    EXPECT_FALSE(client.Online());

    ConfigureSimulator(*simulator_, [](auto& b) { b.handshakeMode = HandshakeMode::Accept; });
    Await(client.ConnectAsync(5000ms));
    EXPECT_TRUE(client.Online());
    const auto record = simulator_->Record();
    EXPECT_EQ(record.connections, 1);
    ASSERT_EQ(record.handshakes.size(), 2u);
    EXPECT_EQ(record.handshakes[1].connection, 0);
    EXPECT_EQ(record.handshakes[1].sign, 1);
}

// The printer sends this whole sentence as the answer's Message, so the exception must carry it
// without adding to it.
TEST_F(HandshakeTest, AWrongTokenIsRefusedWithThePrintersMessage) {
    auto& client = SetUpClient("wrong");
    EXPECT_EQ(ErrorMessageOf<dmtp::TokenVerifyException>([&] { Await(client.ConnectAsync(5000ms)); }),
              "远程终端拒绝该操作，反馈信息：Token不可用。");
    EXPECT_FALSE(client.Online());
    EXPECT_FALSE(simulator_->Record().handshakes.at(0).accepted);
}

// The printer accepts the socket and stays quiet, so the time-out comes from waiting for the
// handshake's answer, not from connecting.
TEST_F(HandshakeTest, ASilentPrinterTimesTheHandshakeOut) {
    ConfigureSimulator(*simulator_, [](auto& b) { b.handshakeMode = HandshakeMode::Silent; });
    auto& client = SetUpClient();
    EXPECT_EQ(ErrorMessageOf<dmtp::TimeoutError>([&] { Await(client.ConnectAsync(200ms)); }), "操作超时");
    EXPECT_FALSE(client.Online());
}

TEST_F(HandshakeTest, ConnectOnAnOnlineClientSendsNothing) {
    auto& client = ConnectedClient();
    Await(client.ConnectAsync(5000ms));
    // The ping is a barrier: whatever the second connect sent would have arrived before it.
    ASSERT_TRUE(Ping());
    const auto record = simulator_->Record();
    // The two frames are the first handshake (flag 1) and the ping (flag 5); another handshake
    // would make a third.
    ASSERT_EQ(record.frames.size(), 2u);
    EXPECT_EQ(record.frames[0].frame.flag, 1);
    EXPECT_EQ(record.frames[1].frame.flag, 5);
}

// The first connect holds the gate for up to 500 ms while the second may wait 50 ms. The English
// message tells a time-out at the gate from one of the handshake, which reads "操作超时".
TEST_F(HandshakeTest, ASecondConnectWaitingLongerThanItsTimeOutAtTheGateFails) {
    ConfigureSimulator(*simulator_, [](auto& b) { b.handshakeMode = HandshakeMode::Silent; });
    auto& client = SetUpClient();
    // The first connect runs on the pool, so this thread is free to start the second.
    auto first =
        asio::co_spawn(dmtp::DmtpThreadPool::Executor(), client.ConnectAsync(500ms), asio::use_future);
    // Once the handshake has arrived, the first connect is surely past the gate; without this wait
    // the second could get there first.
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.handshakes.size() == 1; }));
    EXPECT_EQ(ErrorMessageOf<dmtp::TimeoutError>([&] { Await(client.ConnectAsync(50ms)); }),
              "Operation timed out.");
    // Besides checking the first connect's own time-out, get waits for it to finish, so it is not
    // still running when the fixture is torn down.
    EXPECT_THROW(first.get(), dmtp::TimeoutError);
}

TEST_F(HandshakeTest, BuildingAgainstANoPrinterHandsBackTheClientWithTheError) {
    // The port is read while the printer still listens, then reused as an address where nothing
    // answers.
    const auto port = simulator_->Port();
    simulator_->Stop();
    auto config = MakeConfig();
    dmtp::SocketConfigExtension::SetRemoteIPHost(*config, dmtp::IPHost("127.0.0.1:" + std::to_string(port)));
    auto result = Await(dmtp::BuildClientAsync(config));
    client_ = result.Client;
    ASSERT_TRUE(result.Client);
    ASSERT_TRUE(result.Error);
    // A socket error, not a time-out: nothing listens, so the connect is refused at once.
    EXPECT_EQ(ErrorMessageOf<dmtp::TimeoutError>([&] {
                  std::rethrow_exception(result.Error);
              }).rfind("unexpected error", 0),
              0u);
    EXPECT_FALSE(result.Connected());
    EXPECT_FALSE(result.Client->Online());
}

} // namespace
} // namespace pelmo::printersim::test
