// The printer simulator checked on its own, from a bare socket, before the client is trusted
// against it: what it answers must follow the protocol, not merely agree with the client.
#include "dmtp/support/Hex.h"

#include "HostileBytes.h"
#include "PrinterSimulator.h"
#include "SimFileRecords.h"
#include "SimFrameReader.h"
#include "SimScript.h"

#include "dmtp/codec/json/DmtpJsonContext.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace pelmo::printersim {
namespace {

using namespace std::chrono_literals;
using dmtp::DmtpJsonContext;

// The client's first handshake body for token "abcd" and metadata mrva=a, UserId=7, UserName=张三.
constexpr std::string_view kHandshakeBody =
    "{\n  \"Token\": \"abcd\",\n  \"Metadata\": {\n    \"mrva\": \"a\",\n"
    "    \"UserId\": \"7\",\n    \"UserName\": \"\\u5F20\\u4E09\"\n  },\n"
    "  \"Id\": null,\n  \"Message\": null,\n  \"Sign\": 0,\n  \"Status\": 0\n}";

// A blocking client socket whose reads give up after a few seconds instead of hanging a test.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        timeval limit{10, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    void Write(std::span<const std::uint8_t> bytes) {
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
    }
    void Send(std::uint16_t flag, std::string_view body) { Write(SimFrame::Encode(flag, body)); }

    // Reads exactly one frame: 8 header bytes, then as many as the header announces, so a
    // following frame stays in the socket for the next call. The length is in bytes 4 to 7, most
    // significant first: 00 00 00 03 means 3.
    SimFrame ReadFrame() {
        std::array<std::uint8_t, 8> header{};
        asio::read(socket_, asio::buffer(header));
        SimFrameReader reader(1 << 20);
        reader.Append(header);
        const auto length = (std::size_t{header[4]} << 24) | (std::size_t{header[5]} << 16) |
                            (std::size_t{header[6]} << 8) | std::size_t{header[7]};
        std::vector<std::uint8_t> body(length);
        asio::read(socket_, asio::buffer(body));
        reader.Append(body);
        auto frame = reader.Next();
        // A whole frame has been appended by now, so an empty result means the reader refused it,
        // and its error says why.
        if (!frame) {
            throw std::runtime_error("not a frame: " + reader.Error());
        }
        return *frame;
    }

    // True when the printer closed the connection (and sent nothing more).
    bool ClosedByPeer() {
        std::array<std::uint8_t, 64> buffer{};
        asio::error_code error;
        const auto count = socket_.read_some(asio::buffer(buffer), error);
        return count == 0 && (error == asio::error::eof || error == asio::error::connection_reset);
    }

private:
    // Declared before the socket, which is built on it and has to be destroyed first.
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
};

class PrinterSimPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrinterSimOptions options;
        // Port 0 lets the system pick a free port, so tests do not compete for a fixed one; they
        // ask Port for it after the start.
        options.port = 0;
        simulator_ = std::make_unique<PrinterSimulator>(std::move(options));
        ASSERT_TRUE(simulator_->Start()) << simulator_->LastError();
    }

    // Copies the current behaviour, changes the copy and sets it as a whole. Fields a call does
    // not touch keep what earlier calls gave them. Tests call it before they connect, so the new
    // behaviour holds from the first byte.
    void Configure(const std::function<void(PrinterSimBehaviour&)>& change) {
        auto behaviour = simulator_->Behaviour();
        change(behaviour);
        simulator_->SetBehaviour(behaviour);
    }

    std::unique_ptr<PrinterSimulator> simulator_;
};

// The answer keeps the request's Sign and metadata and fills in Id, Message and Status. It is read
// before the record is looked at, so the printer has handled the handshake by then.
TEST_F(PrinterSimPeerTest, AnswersTheHandshakeInTheRequestsOwnBodyAndRecordsIt) {
    Configure([](auto& behaviour) { behaviour.grantedId = "srv-1"; });
    RawClient client(simulator_->Port());
    client.Send(1, kHandshakeBody);

    const auto answer = client.ReadFrame();
    ASSERT_EQ(answer.flag, 2);
    const auto body = DmtpJsonContext::Deserialize<dmtp::WaitVerify>(answer.BodyText());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Status, 1);
    EXPECT_EQ(body->Sign, 0);
    EXPECT_EQ(body->Id, "srv-1");
    EXPECT_EQ(body->Message, "操作成功");
    EXPECT_EQ(body->Metadata, (dmtp::Metadata{{"mrva", "a"}, {"UserId", "7"}, {"UserName", "张三"}}));

    const auto record = simulator_->Record();
    ASSERT_EQ(record.handshakes.size(), 1u);
    EXPECT_EQ(record.handshakes[0].token, "abcd");
    EXPECT_EQ(record.handshakes[0].body, kHandshakeBody);
    EXPECT_EQ(record.handshakes[0].metadata->Find("UserName")->value(), "张三");
    EXPECT_TRUE(record.handshakes[0].accepted);
}

TEST_F(PrinterSimPeerTest, ChecksTheVerifyTokenAndRefusesWithItsMessage) {
    struct Case {
        std::optional<std::string> expected;
        HandshakeMode mode;
        std::uint8_t status;
        std::string message;
    };
    // No expected token lets any token in, and Refuse wins even over a matching one. The second
    // row expects the default refusal text; the row that replaces that text comes last, since
    // behaviour carries over from case to case.
    const std::vector<Case> cases{
        {"abcd", HandshakeMode::Accept, 1, "操作成功"},
        {"other", HandshakeMode::Accept, 2, "远程终端拒绝该操作，反馈信息：Token不可用。"},
        {std::nullopt, HandshakeMode::Accept, 1, "操作成功"},
        {"abcd", HandshakeMode::Refuse, 2, "denied"},
    };
    for (const auto& c : cases) {
        Configure([&](auto& behaviour) {
            behaviour.verifyToken = c.expected;
            behaviour.handshakeMode = c.mode;
            if (c.mode == HandshakeMode::Refuse) {
                behaviour.refusalMessage = "denied";
            }
        });
        // A new connection for each case, so its handshake is the first one there.
        RawClient client(simulator_->Port());
        client.Send(1, kHandshakeBody);
        const auto body = DmtpJsonContext::Deserialize<dmtp::WaitVerify>(client.ReadFrame().BodyText());
        ASSERT_TRUE(body);
        EXPECT_EQ(body->Status, c.status) << c.message;
        EXPECT_EQ(body->Message, c.message);
    }
}

TEST_F(PrinterSimPeerTest, ASilentPrinterAnswersPingsButNotTheHandshake) {
    Configure([](auto& behaviour) { behaviour.handshakeMode = HandshakeMode::Silent; });
    RawClient client(simulator_->Port());
    client.Send(1, kHandshakeBody);
    // The request leaves Route out, yet the answer states it as true. Sign and Message come back
    // unchanged, Status becomes 1 and the two ids change places.
    client.Send(5,
                "{\"Sign\": 7, \"Status\": 0, \"Message\": \"m\", \"SourceId\": \"a\", \"TargetId\": \"b\"}");

    // The ping's answer is the first frame back, so no handshake answer went out before it.
    const auto answer = client.ReadFrame();
    ASSERT_EQ(answer.flag, 6);
    EXPECT_EQ(answer.BodyText(),
              "{\n  \"Sign\": 7,\n  \"Status\": 1,\n  \"Message\": \"m\",\n  \"Route\": true,\n"
              "  \"SourceId\": \"b\",\n  \"TargetId\": \"a\"\n}");
    EXPECT_EQ(simulator_->Record().handshakes.size(), 1u);
}

TEST_F(PrinterSimPeerTest, PingsTheClientAndJudgesItsAnswer) {
    for (const std::uint8_t status : {1, 5}) {
        RawClient client(simulator_->Port());
        // The count of connections does not fall when a client leaves, so the second round waits
        // for 2. Without the wait, the ping could start before the printer has a client.
        ASSERT_TRUE(
            simulator_->WaitFor([&](const SimRecord& r) { return r.connections == (status == 1 ? 1 : 2); }));
        // PingClient blocks until the answer arrives, so the client's side needs a thread of its
        // own. It is joined before the socket it uses goes out of scope.
        std::thread answerer([&] {
            const auto request = client.ReadFrame();
            auto ping = DmtpJsonContext::Deserialize<dmtp::WaitPing>(request.BodyText());
            // The answer keeps the request's Sign; Status alone decides the verdict, so 5 makes
            // PingClient return false although an answer came in time.
            ping->Status = status;
            ping->SwitchId();
            client.Send(6, DmtpJsonContext::Serialize(*ping));
        });
        EXPECT_EQ(simulator_->PingClient(5s), status == 1);
        answerer.join();
    }
    // A client that never answers: the ping gives up after its own short time-out.
    EXPECT_FALSE(simulator_->PingClient(50ms));
}

// Drop follows SendClose at once, yet the reason must still reach the client before the end of the
// stream. It travels as a frame with flag 0 whose body is the plain text: length 3, then 62 79 65.
TEST_F(PrinterSimPeerTest, SaysCloseWithItsReasonAndDropsTheSocket) {
    RawClient client(simulator_->Port());
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.connections == 1; }));
    ASSERT_TRUE(simulator_->SendClose("bye"));
    ASSERT_TRUE(simulator_->Drop());
    const auto close = client.ReadFrame();
    EXPECT_EQ(dmtp::test::ToHex(SimFrame::Encode(close.flag, close.BodyText())),
              "64 6D 00 00 00 00 00 03 62 79 65");
    EXPECT_TRUE(client.ClosedByPeer());
    // Waits instead of reading the record once, since the client may see the close before the
    // printer has counted it.
    EXPECT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.disconnects == 1; }));
}

// Each stream gets its own connection because the printer drops it after the first error. Three
// connections must therefore leave three errors.
TEST_F(PrinterSimPeerTest, DropsAClientWhoseStreamIsNotDmtp) {
    for (const auto& bytes :
         {HostileBytes::Garbage(), HostileBytes::NegativeLength(), HostileBytes::OversizedLength()}) {
        RawClient client(simulator_->Port());
        client.Write(bytes);
        EXPECT_TRUE(client.ClosedByPeer());
    }
    EXPECT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.protocolErrors.size() == 3; }));
}

// The frame is well formed and just its JSON is cut off, so the next frame can still be found. The
// first answer has flag 6, which shows that the broken handshake got none, and a ping with nothing
// but a Sign is not an error.
TEST_F(PrinterSimPeerTest, AnUnreadableBodyIsRecordedAndTheConnectionGoesOn) {
    RawClient client(simulator_->Port());
    client.Send(1, "{\"Token\": ");
    client.Send(5, "{\"Sign\": 2}");
    EXPECT_EQ(client.ReadFrame().flag, 6);
    EXPECT_EQ(simulator_->Record().protocolErrors.size(), 1u);
}

TEST_F(PrinterSimPeerTest, PlaysAScriptOnceTheClientIsOnline) {
    // Set before the client connects, since the handshake starts the script. The handshake's
    // answer must come ahead of the first step, then the steps follow in their order.
    simulator_->SetAfterHandshake(SimScript::Parse("frame 44 hi; close bye; drop"));
    RawClient client(simulator_->Port());
    client.Send(1, kHandshakeBody);
    EXPECT_EQ(client.ReadFrame().flag, 2);
    const auto feature = client.ReadFrame();
    EXPECT_EQ(feature.flag, 44);
    EXPECT_EQ(feature.BodyText(), "hi");
    EXPECT_EQ(client.ReadFrame().BodyText(), "bye");
    EXPECT_TRUE(client.ClosedByPeer());
}

TEST_F(PrinterSimPeerTest, AFileRequestTakesTheAnswerWithItsSignAndTheFlagOneHigher) {
    RawClient client(simulator_->Port());
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.connections == 1; }));
    SimFileTransferRouterPackage request;
    request.router.sourceId = "printer-sim";
    request.path = "scan.pdf";
    request.fileSectionSize = 4;
    // RequestFile blocks until the answer or its time-out, so it runs on another thread while this
    // one plays the client.
    auto answer = std::async(std::launch::async, [&] {
        return simulator_->RequestFile(SimFileMessage::PushFileResourceInfoRequest, request, 5s);
    });

    const auto frame = client.ReadFrame();
    ASSERT_EQ(frame.flag, 34);
    // The reply is made from the decoded request, so it carries the request's Sign, by which the
    // printer finds the waiting call. Switching the ids turns the source "printer-sim" into the
    // target checked below.
    auto reply = SimFileTransferRouterPackage::Decode(frame.BodyText());
    EXPECT_EQ(reply.path, "scan.pdf");
    EXPECT_EQ(reply.router.sourceId, "printer-sim");
    reply.router.SwitchIds();
    reply.router.status = 1;
    reply.resourceHandle = 77;
    SimWaitFileSection wrongRecord;
    wrongRecord.router.sign = reply.router.sign;
    // Under a section answer's flag, as an unreadable record and for another Sign: all ignored.
    client.Send(37, wrongRecord.Body());
    // The flag is right, but one byte follows the record. The request must go on waiting after
    // this, not fail.
    client.Send(35, reply.Body() + '\x01');
    auto otherSign = reply;
    // A valid record for a Sign nobody waits for is passed over without a protocol error, which is
    // why two errors are expected below and not three.
    otherSign.router.sign += 1;
    client.Send(35, otherSign.Body());
    client.Send(35, reply.Body());

    const auto result = answer.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->resourceHandle, 77);
    EXPECT_EQ(result->router.targetId, "printer-sim");
    const auto errors = simulator_->Record().protocolErrors;
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("came with flag 37 instead of 35"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("1 bytes left after the record"), std::string::npos) << errors[1];

    // Unanswered, it gives up after its own time-out.
    EXPECT_FALSE(simulator_->RequestFile(SimFileMessage::FinishedFileResourceInfoRequest,
                                         SimWaitFinishedPackage{}, 50ms));
    // A response flag has no answer of its own to wait for, so the call throws at once instead of
    // timing out.
    EXPECT_THROW(
        simulator_->RequestFile(SimFileMessage::PushSmallFileResponse, SimWaitSmallFilePackage{}, 50ms),
        std::invalid_argument);
}

// The TCP connect itself succeeds and the printer then closes the socket, so the constructor does
// not throw. Such a client counts as refused and not as a connection.
TEST_F(PrinterSimPeerTest, RefusesConnectionsWhenToldTo) {
    Configure([](auto& behaviour) { behaviour.acceptConnections = false; });
    RawClient client(simulator_->Port());
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_TRUE(simulator_->WaitFor([](const SimRecord& r) { return r.refusedConnections == 1; }));
    EXPECT_EQ(simulator_->Record().connections, 0);
}

// The wildcard address, a private one and a host name are each turned down; Start reports this by
// returning false, not by throwing.
TEST(PrinterSimSetupTest, ListensOnlyOnLoopback) {
    for (const std::string host : {"0.0.0.0", "10.0.0.5", "printer.local"}) {
        PrinterSimOptions options;
        options.host = host;
        options.port = 0;
        PrinterSimulator simulator(options);
        EXPECT_FALSE(simulator.Start()) << host;
    }
}

// Spaces around a step are dropped and the empty piece after the last semicolon is no step, which
// leaves six. Text after the command keeps its inner spaces, as in "bye now".
TEST(PrinterSimScriptTest, ParsesStepsAndRefusesMalformedOnes) {
    const auto steps =
        SimScript::Parse(" wait 500; ping 1000 ;close bye now; hostile wrong-head; frame 44 {}; drop;");
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].kind, SimStep::Kind::Wait);
    EXPECT_EQ(steps[0].milliseconds, 500);
    EXPECT_EQ(steps[1].kind, SimStep::Kind::Ping);
    EXPECT_EQ(steps[2].text, "bye now");
    EXPECT_EQ(steps[3].bytes, HostileBytes::WrongHead());
    EXPECT_EQ(steps[4].flag, 44);
    EXPECT_EQ(steps[4].text, "{}");
    EXPECT_EQ(steps[5].kind, SimStep::Kind::Drop);

    // In order: an unknown command, a missing number, a negative one, a number with something
    // behind it, a flag above 65,535, an unknown hostile name and an argument where none is taken.
    for (const char* bad :
         {"jump", "wait", "wait -1", "wait 5x", "frame 70000 x", "hostile nice", "drop now"}) {
        EXPECT_THROW(SimScript::Parse(bad), std::invalid_argument) << bad;
    }
}

// The stream is 10 + 11 = 21 bytes, cut at 0 to 21, so the first and last rounds append an empty
// part. A cut at 9 leaves one body byte missing: the reader must keep what it has and report no
// frame yet.
TEST(PrinterSimFrameReaderTest, FramesSplitAtEveryPointComeOutWhole) {
    auto stream = SimFrame::Encode(5, "{}");
    const auto second = SimFrame::Encode(0, "bye");
    stream.insert(stream.end(), second.begin(), second.end());
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SimFrameReader reader(100);
        std::vector<SimFrame> frames;
        for (const auto& part : {std::span(stream).first(cut), std::span(stream).subspan(cut)}) {
            reader.Append(part);
            // One part can complete both frames, so Next is called until it comes back empty; a
            // single call would leave the second frame behind.
            while (auto frame = reader.Next()) {
                frames.push_back(*frame);
            }
        }
        ASSERT_EQ(frames.size(), 2u) << cut;
        EXPECT_EQ(frames[0].BodyText(), "{}");
        EXPECT_EQ(frames[1].flag, 0);
        EXPECT_EQ(frames[1].BodyText(), "bye");
    }
}

} // namespace
} // namespace pelmo::printersim
