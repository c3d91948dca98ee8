/*
 * Runs the file transfer feature as a plugin beside a second plugin that records what gets past
 * it. A handshake gives the client's actor its file transfer actor, built from the settings the
 * feature has at that time. Later messages within the block end at the feature, and others reach
 * the second plugin. In the other direction, the actor's transfer callbacks come back as plugin
 * events. The tests therefore set the feature up first, raise the handshake next and send messages
 * last.
 */
#include "dmtp/files/transfer/DmtpFileTransferFeature.h"
#include "dmtp/actor/DmtpActorTestHarness.h"
#include "dmtp/files/transfer/DmtpFileTransferActorExtension.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::dmtp {
namespace {

using test::ActorHarness;

struct FakeClient : IDmtpActorObject {
    std::shared_ptr<DmtpActor> Actor;
    std::shared_ptr<DmtpActor> GetDmtpActor() const override { return Actor; }
};

// Registered after the feature: sees what the feature passes on.
class TailPlugin : public PluginBase,
                   public IDmtpHandshakingPlugin,
                   public IDmtpReceivedPlugin,
                   public IDmtpFileTransferringPlugin,
                   public IDmtpFileTransferredPlugin {
public:
    // Flags of the messages that got past the feature, in order of arrival.
    std::vector<std::uint16_t> Received;
    int Handshakes = 0;
    std::vector<std::shared_ptr<IDmtpActorObject>> TransferSenders;

    asio::awaitable<void> OnDmtpHandshaking(std::shared_ptr<IDmtpActorObject>,
                                            DmtpVerifyEventArgs& e) override {
        // A plugin has to call InvokeNext itself; one that returns without it would end the chain
        // here.
        ++Handshakes;
        co_await e.InvokeNext();
    }
    asio::awaitable<void> OnDmtpReceived(std::shared_ptr<IDmtpActorObject>,
                                         DmtpMessageEventArgs& e) override {
        Received.push_back(e.DmtpMessage.ProtocolFlags);
        co_await e.InvokeNext();
    }
    asio::awaitable<void> OnDmtpFileTransferring(std::shared_ptr<IDmtpActorObject> sender,
                                                 FileTransferringEventArgs& e) override {
        TransferSenders.push_back(std::move(sender));
        // Both values differ from what the test passes in, so they prove that changes made by a
        // plugin travel back to the caller.
        e.IsPermitted = false;
        e.SavePath = "/scans/saved.pdf";
        co_await e.InvokeNext();
    }
    asio::awaitable<void> OnDmtpFileTransferred(std::shared_ptr<IDmtpActorObject> sender,
                                                FileTransferredEventArgs& e) override {
        TransferSenders.push_back(std::move(sender));
        co_await e.InvokeNext();
    }
};

asio::awaitable<void> RaiseHandshaking(std::shared_ptr<PluginManager> manager,
                                       std::shared_ptr<FakeClient> client) {
    DmtpVerifyEventArgs e;
    co_await manager->RaiseAsync<IDmtpHandshakingPlugin>(client, e);
}

// Answers Handled. The body is empty, so a consumed message fails to unpack and starts
// no responder.
asio::awaitable<bool> RaiseReceived(std::shared_ptr<PluginManager> manager,
                                    std::shared_ptr<FakeClient> client, std::uint16_t flag) {
    auto message = ActorHarness::MessageOf(flag, "");
    DmtpMessageEventArgs e(message);
    co_return co_await manager->RaiseAsync<IDmtpReceivedPlugin>(client, e);
}

class FileTransferFeatureTest : public ::testing::Test {
protected:
    FileTransferFeatureTest() {
        // The actor has to be in place before a handshake, because the client is what the plugins
        // get as sender.
        client->Actor = harness.actor;
        harness.actor->Client = client;
        // The feature is added before the recording plugin and so gets each message first; in the
        // opposite order the recorder would see the consumed ones too.
        feature = manager->Emplace<DmtpFileTransferFeature>();
        tail = manager->Emplace<TailPlugin>();
    }

    void Handshake() { harness.RunVoid(RaiseHandshaking(manager, client)); }
    bool Receive(std::uint16_t flag) { return harness.Run(RaiseReceived(manager, client, flag)); }

    ActorHarness harness;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    std::shared_ptr<PluginManager> manager = std::make_shared<PluginManager>();
    std::shared_ptr<DmtpFileTransferFeature> feature;
    std::shared_ptr<TailPlugin> tail;
};

TEST_F(FileTransferFeatureTest, BeforeAnyHandshakeEveryMessagePassesOn) {
    // Without a handshake the actor has no file transfer actor, so even 30 and 43, the two ends of
    // the block, pass on.
    EXPECT_EQ(GetDmtpFileTransferActor(*harness.actor), nullptr);
    EXPECT_FALSE(Receive(30));
    EXPECT_FALSE(Receive(43));
    EXPECT_EQ(tail->Received, (std::vector<std::uint16_t>{30, 43}));
}

TEST_F(FileTransferFeatureTest, TheBlockIsConsumedAndTheReservedRestPassesOn) {
    Handshake();
    EXPECT_EQ(tail->Handshakes, 1);
    for (std::uint16_t flag = 30; flag <= 43; ++flag) {
        EXPECT_TRUE(Receive(flag)) << flag;
        // The empty body cannot be unpacked, and the entry with the flag's number proves that the
        // actor itself took the message.
        EXPECT_NE(harness.log.str().find("在protocol=" + std::to_string(flag) + "中发生错误"),
                  std::string::npos)
            << flag;
    }
    EXPECT_TRUE(tail->Received.empty());
    // The feature reserves twenty flags from 30 on, up to 49, but the messages end at 43. So 44
    // and 49 pass on like the flags before the block.
    for (std::uint16_t flag : {20, 29, 44, 49}) {
        EXPECT_FALSE(Receive(flag)) << flag;
    }
    EXPECT_EQ(tail->Received, (std::vector<std::uint16_t>{20, 29, 44, 49}));
    EXPECT_TRUE(harness.transport->Frames.empty());
}

TEST_F(FileTransferFeatureTest, SettingsReachTheActor) {
    EXPECT_EQ(feature->RootPath(), std::nullopt);
    // The default limit is 1024 * 1024.
    EXPECT_EQ(feature->MaxSmallFileLength(), 1048576);
    EXPECT_EQ(feature->StartProtocol(), 30);
    EXPECT_EQ(feature->ReserveProtocolSize(), 20);
    // Each setter returns the feature, which allows the chain. It has to come before the
    // handshake, where the values are taken over.
    feature->SetRootPath("/scans").SetMaxSmallFileLength(10).SetProtocolFlags(65530);
    Handshake();
    // The cast to the concrete type is needed for members such as Flag and FileController.
    auto actor = std::dynamic_pointer_cast<DmtpFileTransferActor>(GetDmtpFileTransferActor(*harness.actor));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->GetDmtpActor(), harness.actor);
    EXPECT_EQ(actor->GetRootPath(), "/scans");
    EXPECT_EQ(actor->GetMaxSmallFileLength(), 10);
    // The last message is number 13: 65530 + 13 = 65543, and less 65536 that is 7.
    EXPECT_EQ(actor->Flag(DmtpFileTransferActor::Message::PushSmallFileResponse), 7);
    EXPECT_EQ(actor->FileController(), FileResourceController::Default());
}

TEST_F(FileTransferFeatureTest, AnAbsentRootPathGivesTheActorAnEmptyOne) {
    Handshake();
    auto actor = GetDmtpFileTransferActor(*harness.actor);
    ASSERT_NE(actor, nullptr);
    // No root path on the feature arrives as an empty string, so the actor has no absent value to
    // deal with.
    EXPECT_EQ(actor->GetRootPath(), "");
}

TEST_F(FileTransferFeatureTest, AfterAReconnectionTheFirstActorServesWithItsSettings) {
    Handshake();
    const auto first = GetDmtpFileTransferActor(*harness.actor);
    // These values come too late: the second handshake finds an actor already there and keeps it,
    // with flags from 30 and an empty root path.
    feature->SetProtocolFlags(100).SetRootPath("/elsewhere");
    Handshake();
    EXPECT_EQ(tail->Handshakes, 2);
    EXPECT_EQ(GetDmtpFileTransferActor(*harness.actor), first);
    EXPECT_EQ(first->GetRootPath(), "");
    EXPECT_TRUE(Receive(30));
    EXPECT_FALSE(Receive(100));
    // Flag 30 was consumed, so the recorder saw just 100, which the actor does not know.
    EXPECT_EQ(tail->Received, (std::vector<std::uint16_t>{100}));
}

asio::awaitable<std::optional<std::string>> Transferring(std::shared_ptr<DmtpFileTransferActor> actor) {
    FileTransferringEventArgs e;
    // Starts as permitted, so that a refusal can come from nothing but a plugin. If it were still
    // permitted, the result would be empty and the comparison in the test would fail.
    e.IsPermitted = true;
    auto owner = actor->GetDmtpActor();
    co_await actor->OnFileTransfering(owner, e);
    if (e.IsPermitted) {
        co_return std::nullopt;
    }
    co_return e.SavePath;
}

asio::awaitable<void> Transferred(std::shared_ptr<DmtpFileTransferActor> actor) {
    FileTransferredEventArgs e;
    auto owner = actor->GetDmtpActor();
    co_await actor->OnFileTransfered(owner, e);
}

TEST_F(FileTransferFeatureTest, TheActorsCallbacksRaiseThePluginEventsWithTheClientAsSender) {
    Handshake();
    auto actor = std::dynamic_pointer_cast<DmtpFileTransferActor>(GetDmtpFileTransferActor(*harness.actor));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(harness.Run(Transferring(actor)), "/scans/saved.pdf");
    harness.RunVoid(Transferred(actor));
    // One entry comes from each callback. The callbacks are handed the actor, yet the plugins
    // receive the client that belongs to it.
    ASSERT_EQ(tail->TransferSenders.size(), 2u);
    EXPECT_EQ(tail->TransferSenders[0], client);
    EXPECT_EQ(tail->TransferSenders[1], client);
}

TEST(FileTransferFeatureController, ANullControllerMeansTheProcessWideOne) {
    ActorHarness harness;
    auto client = std::make_shared<FakeClient>();
    client->Actor = harness.actor;
    auto manager = std::make_shared<PluginManager>();
    // Passing a null controller gives the same result as passing none: the file transfer actor
    // gets the default one.
    manager->Emplace<DmtpFileTransferFeature>(nullptr);
    harness.RunVoid(RaiseHandshaking(manager, client));
    auto actor = std::dynamic_pointer_cast<DmtpFileTransferActor>(GetDmtpFileTransferActor(*harness.actor));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->FileController(), FileResourceController::Default());
}

} // namespace
} // namespace pelmo::dmtp
