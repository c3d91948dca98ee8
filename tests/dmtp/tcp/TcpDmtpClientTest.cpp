/*
 * Drives the TCP client against a scripted peer on the loopback address and checks both ends: the
 * frames the peer reads and the events the plugins see. Fixture tests start from a client that is
 * set up but not connected. A call that needs the peer's answer is started on the pool while the
 * test thread plays the peer, so accepting and answering must come before waiting for its future.
 * Plugins write each event as a line of text into a shared log, which the tests poll because
 * events arrive on other threads. The two build tests make their own configuration and clients.
 */
#include "dmtp/tcp/TcpDmtpClientTestPeer.h"

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpAdapter.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/codec/texts/UiLanguage.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace pelmo::dmtp::test {
namespace {

// What the plugins saw, in order: "closing:<msg>", "closed:<manual>:<msg>", "received:<flag>".
struct EventLog {
    // Held while an event is added or the list is copied, since plugins add from pool threads
    // while the test thread polls.
    std::mutex lock;
    std::vector<std::string> events;
    void Add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> Snapshot() {
        std::lock_guard guard(lock);
        return events;
    }
    // Polls until `count` events are there; closed events arrive on the pool.
    std::vector<std::string> WaitFor(std::size_t count) {
        // 2000 rounds of 5 ms give up after roughly ten seconds. Running out is no error here: the
        // caller gets what has arrived, possibly fewer events than asked for or more, and its own
        // comparison decides.
        for (int i = 0; i < 2000 && Snapshot().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Snapshot();
    }
};

// Both parameters are taken by value and so live in the coroutine's frame. The callers build the
// text before the coroutine starts, so nothing in it refers back to the event's arguments.
asio::awaitable<void> Record(std::shared_ptr<EventLog> log, std::string event) {
    log->Add(std::move(event));
    co_return;
}

class TcpDmtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare message texts, which depend on the chosen language.
        SetUiLanguage(UiLanguage::English);
        config = std::make_shared<SocketConfig>();
        SocketConfigExtension::SetRemoteIPHost(*config, IPHost("127.0.0.1:" + std::to_string(peer.Port())));
        DmtpConfigExtension::SetDmtpOption(*config,
                                           DmtpOption{"tok", std::nullopt, Metadata{{"UserId", "7"}}});
        // The plugins hold their own reference to the log and none to the fixture, so an event
        // that comes late still has a log to write to.
        config->ConfigurePlugins = [log = log](PluginManager& plugins) {
            plugins.Add<IDmtpClosingPlugin>([log](ClosingEventArgs& e) {
                return Record(log, "closing:" + e.Message.value_or("<null>"));
            });
            plugins.Add<IDmtpClosedPlugin>([log](ClosedEventArgs& e) {
                return Record(log, "closed:" + std::to_string(e.Manual) + ":" + e.Message.value_or("<null>"));
            });
            plugins.Add<IDmtpReceivedPlugin>([log](DmtpMessageEventArgs& e) {
                return Record(log, "received:" + std::to_string(e.DmtpMessage.ProtocolFlags) + ":" +
                                       e.DmtpMessage.GetBodyString().value_or(""));
            });
        };
        client = TcpDmtpClient::Create();
        Await(client->SetupAsync(config));
    }
    void TearDown() override {
        // The pointer is null when a test has given the client up itself, as the disposal test
        // does.
        if (client) {
            client->Dispose();
        }
    }

    // Accept and answer have to come between starting the connect and get(), because the connect
    // ends only with the handshake's answer. It can be called again on the same client once the
    // peer has dropped the last connection.
    void ConnectOnline() {
        auto connect = StartOnPool(client->ConnectAsync(std::chrono::seconds(10)));
        peer.Accept();
        peer.AnswerHandshake(1);
        connect.get();
        ASSERT_TRUE(client->Online());
    }

    // Declared first, so its port is there for SetUp and it is destroyed after the client that
    // talks to it.
    ScriptedPeer peer;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<SocketConfig> config;
    std::shared_ptr<TcpDmtpClient> client;
};

TEST_F(TcpDmtpClientTest, ConnectHandshakesWithTheOptionAndAnOnlineClientSendsNothingMore) {
    auto connect = StartOnPool(client->ConnectAsync(std::chrono::seconds(10)));
    peer.Accept();
    const auto request = peer.AnswerHandshake(1);
    connect.get();
    EXPECT_EQ(request.Flag, 1);
    EXPECT_NE(request.Body.find("\"Token\": \"tok\""), std::string::npos);
    EXPECT_NE(request.Body.find("\"UserId\": \"7\""), std::string::npos);
    EXPECT_TRUE(client->Online());
    EXPECT_EQ(client->GetDmtpActor()->Id(), "srv-1");

    // The peer does nothing during this call, so a second handshake would stay unanswered and the
    // call could not succeed.
    Await(client->ConnectAsync(std::chrono::seconds(10)));
    // The next frame the peer sees answers its own ping: nothing was sent in between.
    peer.Send(5, R"({"Sign":7,"SourceId":"a","TargetId":"b"})");
    const auto answer = peer.Read();
    EXPECT_EQ(answer.Flag, 6);
    EXPECT_NE(answer.Body.find("\"Sign\": 7"), std::string::npos);

    // And the client's ping is answered by the peer.
    auto ping = StartOnPool(client->GetDmtpActor()->PingAsync(std::chrono::seconds(10)));
    auto request2 = peer.Read();
    EXPECT_EQ(request2.Flag, 5);
    // The searched text is eight characters long, so the number starts right behind it, and stoi
    // stops at the first character that is no digit. The answer has to carry the same sign for the
    // client to match it to its waiting ping.
    const auto sign = std::stoi(request2.Body.substr(request2.Body.find("\"Sign\": ") + 8));
    peer.Send(6, R"({"Status":1,"Sign":)" + std::to_string(sign) + "}");
    EXPECT_TRUE(ping.get());
    EXPECT_GT(client->GetLastActiveTime(), TcpClientBase::TimePoint());
}

TEST_F(TcpDmtpClientTest, RefusedHandshakeKeepsTheSocketAndTheNextConnectHandshakesAgain) {
    auto connect = StartOnPool(client->ConnectAsync(std::chrono::seconds(10)));
    peer.Accept();
    peer.AnswerHandshake(2, "denied");
    try {
        connect.get();
        FAIL();
    } catch (const TokenVerifyException& e) {
        EXPECT_STREQ(e.what(), "denied");
    }
    EXPECT_FALSE(client->Online());
    EXPECT_TRUE(client->SocketOnline());

    // There is no Accept here: the second handshake arrives on the socket that the refused one
    // left open.
    auto again = StartOnPool(client->ConnectAsync(std::chrono::seconds(10)));
    const auto request = peer.AnswerHandshake(1);
    again.get();
    EXPECT_NE(request.Body.find("\"Sign\": 1"), std::string::npos);
    EXPECT_TRUE(client->Online());
}

TEST_F(TcpDmtpClientTest, SecondConnectGivesUpAtTheGateWithTheOvertimeText) {
    auto first = StartOnPool(client->ConnectAsync(std::chrono::seconds(10)));
    peer.Accept();
    // Reading the handshake also proves that the first call is past the gate before the second one
    // tries it.
    peer.Read(); // the handshake stays unanswered while the first call holds the gate
    try {
        Await(client->ConnectAsync(std::chrono::milliseconds(30)));
        FAIL();
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.what(), "Operation timed out.");
    }
    // Disposal ends the first call's wait, which could otherwise last its full ten seconds, and
    // the call reports that as a cancellation.
    client->Dispose();
    EXPECT_THROW(first.get(), OperationCanceled);
}

TEST_F(TcpDmtpClientTest, FramesOverTheLimitAreRefusedBeforeTheSocket) {
    ConnectOnline();
    const auto actor = client->GetDmtpActor();
    // A frame has eight bytes before its body: two to start it, two for the flag and four for the
    // length. This body makes a frame of 10,485,761 bytes, one more than 10 MiB. With one byte
    // less below, the frame is exactly 10 MiB and still goes out.
    std::vector<std::uint8_t> body(10'485'753, 0x41);
    try {
        Await(actor->SendAsync(44, body));
        FAIL();
    } catch (const ArgumentOutOfRange& e) {
        EXPECT_NE(std::string(e.what()).find("'Length'"), std::string::npos);
    }
    body.pop_back();
    // Started on the pool because the peer has to read while a frame of this size is being
    // written; waiting for the send first could block for good.
    auto send = StartOnPool(actor->SendAsync(44, body));
    const auto frame = peer.Read();
    send.get();
    EXPECT_EQ(frame.Flag, 44);
    EXPECT_EQ(frame.Body.size(), body.size());
}

TEST_F(TcpDmtpClientTest, AFrameTheSocketCannotTakeAtOnceLeavesWholeBeforeTheFrameSentAfterIt) {
    ConnectOnline();
    const auto actor = client->GetDmtpActor();
    std::vector<std::uint8_t> large(6 * 1024 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The second term shifts the pattern by one every 4099 bytes, so it doesn't simply repeat
        // every 256. Byte 3 is 137, while byte 4099, which is 4096 further on, is 138; a block
        // that is lost, doubled or swapped therefore shows.
        large[i] = static_cast<std::uint8_t>(i * 131 + i / 4099);
    }
    const std::vector<std::uint8_t> small{'a', 'f', 't', 'e', 'r'};
    // The peer reads nothing yet, so the socket takes only a part of the large frame; the small
    // one, sent meanwhile from another thread, must wait for the rest.
    auto first = StartOnPool(actor->SendAsync(44, large));
    // Gives the large send time to start and fill the socket. Without the pause the small frame
    // could be first in line, and the order checked below would not be settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto second = StartOnPool(actor->SendAsync(45, small));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A braced list is evaluated from left to right, so the first element is the first frame read.
    const auto frames = std::vector<PeerFrame>{peer.Read(), peer.Read()};
    first.get();
    second.get();
    EXPECT_EQ(frames[0].Flag, 44);
    // Compared inside EXPECT_TRUE, which keeps megabytes of body out of a failure's message.
    EXPECT_TRUE(frames[0].Body == std::string(large.begin(), large.end()));
    EXPECT_EQ(frames[1].Flag, 45);
    EXPECT_EQ(frames[1].Body, "after");
}

TEST_F(TcpDmtpClientTest, ReceivedFramesAreDispatchedInOrderWholeAndOnlyUnconsumedOnesReachThePlugins) {
    ConnectOnline();
    auto bytes = FrameBytes(44, "one");
    const auto reserved = FrameBytes(12, "r");
    bytes.insert(bytes.end(), reserved.begin(), reserved.end());
    const auto split = FrameBytes(44, "two");
    // The cut after five bytes falls inside the header, behind the first of the four length bytes,
    // so the client has to keep an unfinished header until the rest arrives.
    bytes.insert(bytes.end(), split.begin(), split.begin() + 5);
    peer.Write(bytes);
    // Makes it likely that the client reads the first part on its own instead of both parts
    // together.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.Write(std::vector<std::uint8_t>(split.begin() + 5, split.end()));
    EXPECT_EQ(log->WaitFor(2), (std::vector<std::string>{"received:44:one", "received:44:two"}));
}

// A large body is read straight into its frame body as it arrives; its frame must still come
// whole and in order, and the frame after it at once, however the peer spaces its bytes.
TEST_F(TcpDmtpClientTest, LargeBodiesArriveWholeHoweverThePeerSpacesTheirBytes) {
    struct Case {
        std::size_t bodyLength;
        std::size_t pieces;
    };
    // Three pieces with pauses between them; and one body of more than 2 MiB at once.
    for (const auto [bodyLength, pieces] : {Case{300 * 1024, 3}, Case{2'500'000, 1}}) {
        SCOPED_TRACE(bodyLength);
        log->events.clear();
        ConnectOnline();
        std::string body(bodyLength, 'b');
        // A different letter at every 4099th position lets the comparison notice a part that has
        // moved, which a body of equal letters would hide.
        for (std::size_t i = 0; i < bodyLength; i += 4099) {
            body[i] = static_cast<char>('a' + i % 26);
        }
        auto bytes = FrameBytes(44, body);
        const auto after = FrameBytes(45, "after");
        bytes.insert(bytes.end(), after.begin(), after.end());
        // The added one keeps a remainder from making an extra piece. For the first case, 307,200
        // + 8 + 13 = 307,221 bytes give a step of 102,408, so pieces start at 0, 102,408 and
        // 204,816. The trailing frame always travels in the last piece.
        const auto step = bytes.size() / pieces + 1;
        for (std::size_t from = 0; from < bytes.size(); from += step) {
            if (from > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const auto to = std::min(bytes.size(), from + step);
            peer.Write(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(to)));
        }
        const auto events = log->WaitFor(2);
        ASSERT_EQ(events.size(), 2U);
        EXPECT_TRUE(events[0] == "received:44:" + body);
        EXPECT_EQ(events[1], "received:45:after");
        // A small frame on its own afterwards is read as soon as it is there.
        peer.Send(46, "alone");
        EXPECT_EQ(log->WaitFor(3).back(), "received:46:alone");
        EXPECT_TRUE(client->Online());
        peer.Drop();
        // Three received events and the closed one. The closed event has to be in the log before
        // the next round clears it, or it would count as that round's first event.
        log->WaitFor(4);
    }
}

// Flag 0 is the close frame, and its body becomes the message of both events. The 0 in the closed
// event says that the close did not come from this side.
TEST_F(TcpDmtpClientTest, PeerCloseRaisesClosingThenClosedOnce) {
    ConnectOnline();
    peer.Send(0, "bye");
    EXPECT_EQ(log->WaitFor(2), (std::vector<std::string>{"closing:bye", "closed:0:bye"}));
    EXPECT_FALSE(client->Online());
    EXPECT_TRUE(peer.ReadsEnd());
}

TEST_F(TcpDmtpClientTest, LocalCloseSendsTheCloseFrameFirstThenRaisesClosingAndClosedAsManual) {
    ConnectOnline();
    EXPECT_TRUE(Await(client->CloseAsync("done")).IsSuccess());
    // The frame and then the end of the stream, in this order, show that the close frame was
    // written before the socket was shut.
    const auto frame = peer.Read();
    EXPECT_EQ(frame.Flag, 0);
    EXPECT_EQ(frame.Body, "done");
    EXPECT_TRUE(peer.ReadsEnd());
    EXPECT_EQ(log->WaitFor(2), (std::vector<std::string>{"closing:done", "closed:1:done"}));
    EXPECT_FALSE(client->Online());
}

// No close frame arrives, so there is no closing event. If one were raised it would stand before
// the closed event and break the comparison.
TEST_F(TcpDmtpClientTest, LostConnectionRaisesOnlyClosedWithTheRemoteDisconnectsText) {
    ConnectOnline();
    peer.Drop();
    EXPECT_EQ(log->WaitFor(1),
              (std::vector<std::string>{"closed:0:" + SocketText(SocketResource::RemoteDisconnects)}));
    EXPECT_FALSE(client->Online());
    EXPECT_FALSE(client->SocketOnline());
}

TEST_F(TcpDmtpClientTest, HostileBytesAbortTheConnectionAndTheClientConnectsAgain) {
    // The first header has the wrong two starting bytes. The second starts correctly but announces
    // a length of 0xFFFFFFFF, which is 4,294,967,295 unsigned or -1 signed.
    for (const auto& hostile : {std::vector<std::uint8_t>{'x', 'y', 0, 1, 0, 0, 0, 0},
                                std::vector<std::uint8_t>{0x64, 0x6D, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}}) {
        log->events.clear();
        ConnectOnline();
        peer.Write(hostile);
        const auto events = log->WaitFor(1);
        ASSERT_EQ(events.size(), 1U);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check; the text behind it is left open.
        EXPECT_EQ(events[0].rfind("closed:0:", 0), 0U);
        EXPECT_FALSE(client->Online());
        EXPECT_TRUE(peer.ReadsEnd());
    }
    // A truncated JSON body is only that frame's error.
    log->events.clear();
    ConnectOnline();
    peer.Send(5, R"({"Sign":)");
    // This frame is sent behind the broken one on the same connection, so its event proves that
    // receiving went on.
    peer.Send(44, "after");
    EXPECT_EQ(log->WaitFor(1), (std::vector<std::string>{"received:44:after"}));
    EXPECT_TRUE(client->Online());
}

// The ASan tree runs this test once more under an allocation limit far below the announced
// body (tests/CMakeLists.txt): renting what the header only announces ends that run.
TEST_F(TcpDmtpClientTest, APeerThatAnnouncesALargeBodyAndStallsPinsOnlyWhatItSent) {
    ConnectOnline();
    const auto announced = static_cast<std::uint32_t>(DmtpAdapter::DefaultPackageSizeLimit);
    std::vector<std::uint8_t> header{0x64, 0x6D, 0, 44};
    // Appends the length with its highest byte first; 0x00A00000, for example, would become 0x00,
    // 0xA0, 0x00, 0x00.
    for (int shift = 24; shift >= 0; shift -= 8) {
        header.push_back(static_cast<std::uint8_t>(announced >> shift));
    }
    // Taken before the write, because the handshake has already set a time; only a change from
    // this value shows that the header has been read.
    const auto before = client->LastReceivedTime();
    header.push_back('x');
    peer.Write(header);
    for (int i = 0; i < 2000 && client->LastReceivedTime() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(client->LastReceivedTime(), before);
    // The stall, then a part of the body that grows it without completing it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.Write(std::vector<std::uint8_t>(512 * 1024, 'y'));
    peer.Drop();
    // Closed follows the receive loop's end, so every byte sent has been through the decoder.
    EXPECT_EQ(log->WaitFor(1),
              (std::vector<std::string>{"closed:0:" + SocketText(SocketResource::RemoteDisconnects)}));
}

TEST_F(TcpDmtpClientTest, DisposalClosesTheSocketAndLeavesNothingHoldingTheClient) {
    ConnectOnline();
    const std::weak_ptr<TcpDmtpClient> weak = client;
    client->Dispose();
    EXPECT_TRUE(peer.ReadsEnd());
    EXPECT_THROW(Await(client->ConnectAsync(std::chrono::seconds(1))), ObjectDisposed);
    // Drops the fixture's reference. Work still ending on the pool may hold the client a little
    // longer, so its end is polled for and not expected at once.
    client.reset();
    for (int i = 0; i < 2000 && !weak.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(weak.expired());
    // Disposal, unlike CloseAsync, raises neither the closing nor the closed event.
    EXPECT_TRUE(log->Snapshot().empty());
}

TEST(TcpDmtpClientBuildTest, BuildHandsBackTheClientAlsoWhenTheFirstConnectFails) {
    SetUiLanguage(UiLanguage::English);
    int freePort = 0;
    {
        // Exists only to be given a port; once it is gone nothing listens there, and the connect
        // below fails.
        ScriptedPeer closed;
        freePort = closed.Port();
    }
    auto config = std::make_shared<SocketConfig>();
    SocketConfigExtension::SetRemoteIPHost(*config, IPHost("127.0.0.1:" + std::to_string(freePort)));
    auto result = Await(BuildClientAsync(config));
    // The failed connect is handed back in the result and not thrown, so the caller still owns a
    // client that it can use and must dispose.
    ASSERT_TRUE(result.Client);
    ASSERT_TRUE(result.Error);
    EXPECT_FALSE(result.Connected());
    EXPECT_THROW(std::rethrow_exception(result.Error), std::system_error);
    result.Client->Dispose();

    ScriptedPeer peer;
    SocketConfigExtension::SetRemoteIPHost(*config, IPHost("127.0.0.1:" + std::to_string(peer.Port())));
    auto built = StartOnPool(BuildClientAsync(config));
    peer.Accept();
    peer.AnswerHandshake(1);
    auto connected = built.get();
    EXPECT_TRUE(connected.Connected());
    connected.Client->Dispose();
}

// Walks through the stages in order: without a setup the whole configuration is missing, after the
// setup only the address is, and a send without a connection fails with an error of its own.
TEST(TcpDmtpClientBuildTest, ConnectNeedsAConfigurationWithAnAddress) {
    SetUiLanguage(UiLanguage::English);
    auto client = TcpDmtpClient::Create();
    try {
        Await(client->TcpConnectAsync(std::chrono::seconds(1), {}));
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "The config is empty.");
    }
    Await(client->SetupAsync(std::make_shared<SocketConfig>()));
    try {
        Await(client->ConnectAsync(std::chrono::seconds(1)));
        FAIL();
    } catch (const ArgumentNull& e) {
        EXPECT_STREQ(e.what(), "The parameter 'RemoteIPHost' is empty.");
    }
    EXPECT_THROW(Await(client->GetDmtpActor()->SendAsync(44, {})), NotConnectedError);
    client->Dispose();
}

} // namespace
} // namespace pelmo::dmtp::test
