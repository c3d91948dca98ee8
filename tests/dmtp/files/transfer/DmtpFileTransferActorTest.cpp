/*
 * Feeds framed messages into the file transfer actor and reads from a shared log which responder
 * ran, and when. Fourteen consecutive flags form the actor's block, with requests and answers
 * taking turns. Requests go to a responder, while answers go to the request waiting under the same
 * sign. Responders are started in three ways: awaited within the dispatch, started there but left
 * to finish later, or handed to a pool. The pool is an io_context of its own that stands still
 * until RunPool, so the tests can tell these ways apart by the order of log entries.
 */
#include "dmtp/actor/DmtpActorTestHarness.h"
#include "dmtp/files/transfer/FileTransferActorTestSupport.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmo::dmtp {
namespace {

using test::ActorHarness;
using test::BodyOf;
using test::RecordingFileTransferActor;
using Message = DmtpFileTransferActor::Message;

class FileTransferActorTest : public ::testing::Test {
protected:
    FileTransferActorTest()
        : files(std::make_shared<RecordingFileTransferActor>(harness.actor,
                                                             FileResourceController::Default())) {
        // The block starts at 30, so its fourteen messages take the flags 30 to 43.
        files->SetProtocolFlags(30);
        files->PoolExecutor = pool.get_executor();
        // The callback holds the log and not the actor: an actor kept by its own callback would
        // not be destroyed.
        files->OnUnpacked = [log = files->Log](std::uint16_t flag) {
            log->push_back("unpacked " + std::to_string(flag));
        };
    }

    // True means that the actor consumed the message, even if its body could not be read; false
    // leaves the flag to others. Work meant for the pool is still waiting when this returns.
    std::optional<bool> Feed(std::uint16_t flag, const std::string& body) {
        auto message = std::make_shared<DmtpMessage>(ActorHarness::MessageOf(flag, body));
        auto result = harness.Start(Dispatch(files, message));
        harness.Settle();
        return *result;
    }
    // Both pointers are taken by value, so the coroutine itself keeps the actor and the message
    // alive while the dispatch is suspended.
    static asio::awaitable<bool> Dispatch(std::shared_ptr<DmtpFileTransferActor> files,
                                          std::shared_ptr<DmtpMessage> message) {
        co_return co_await files->InputReceivedData(*message);
    }
    void RunPool() {
        // An io_context that has run out of work counts as stopped, and without restart a second
        // run() would return at once.
        pool.restart();
        pool.run();
    }
    bool Logged(const std::string& entry) const {
        return std::find(files->Log->begin(), files->Log->end(), entry) != files->Log->end();
    }

    // The order of these members matters: the actor in files is built from harness.actor, so the
    // harness has to be constructed first.
    ActorHarness harness;
    asio::io_context pool;
    std::shared_ptr<RecordingFileTransferActor> files;
};

// Gives each row a factory of one common signature, so that the table can hold different package
// types and make a fresh package when needed.
template <class P> std::shared_ptr<WaitRouterPackage> Make() {
    return std::make_shared<P>();
}

struct FlagRow {
    std::uint16_t Flag;
    // The responder that must run, or empty for an answer that goes to the wait pool.
    std::string Responder;
    std::function<std::shared_ptr<WaitRouterPackage>()> Package;
};

TEST_F(FileTransferActorTest, EachFlagOfTheBlockReachesItsRow) {
    const std::vector<FlagRow> rows{
        {30, "PullFileResourceInfo", Make<FileTransferRouterPackage>},
        {31, "", Make<FileTransferRouterPackage>},
        {32, "PullFileSection", Make<WaitFileSection>},
        {33, "", Make<WaitFileSection>},
        {34, "PushFileResourceInfo", Make<FileTransferRouterPackage>},
        {35, "", Make<FileTransferRouterPackage>},
        {36, "PushFileSection", Make<WaitFileSection>},
        {37, "", Make<WaitFileSection>},
        {38, "FinishedFileResourceInfo", Make<WaitFinishedPackage>},
        {39, "", Make<WaitFinishedPackage>},
        {40, "PullSmallFile", Make<WaitSmallFilePackage>},
        {41, "", Make<WaitSmallFilePackage>},
        {42, "PushSmallFile", Make<WaitSmallFilePackage>},
        {43, "", Make<WaitSmallFilePackage>},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Flag);
        auto package = row.Package();
        std::shared_ptr<WaitDataAsync> waiter;
        if (row.Responder.empty()) {
            // The waiting request has the row's type: an answer of another type would not
            // be delivered, so this also checks which record the row reads.
            auto request = row.Package();
            // The sign is copied after the request has been registered, because it is what pairs
            // an answer with its waiter.
            waiter = harness.actor->GetWaitHandlePool().GetWaitDataAsync(request);
            package->Sign = request->Sign;
        } else {
            package->Sign = 1000 + row.Flag;
        }
        // For a request the sign follows from the flag: flag 36 gets 1036, and the log must then
        // contain "PushFileSection 1036 end".
        EXPECT_EQ(Feed(row.Flag, BodyOf(*package)), true);
        RunPool();
        if (row.Responder.empty()) {
            EXPECT_EQ(waiter->Status(), WaitDataStatus::SetRunning);
            ASSERT_NE(waiter->Data(), nullptr);
            EXPECT_EQ(waiter->Data()->GetSign(), package->Sign);
            // The waiter is taken out of the pool by its sign, so the next row starts without it.
            harness.actor->GetWaitHandlePool().Destroy(package->Sign);
        } else {
            EXPECT_TRUE(Logged(row.Responder + " " + std::to_string(package->Sign) + " end"));
        }
    }
    EXPECT_EQ(harness.log.str(), "");
    EXPECT_TRUE(harness.transport->Frames.empty());
}

TEST_F(FileTransferActorTest, FlagsOutsideTheBlockAreLeftToOthers) {
    // 20 and 29 lie before the block and 44 to 49 behind its last message, 43.
    for (std::uint16_t flag : {20, 29, 44, 45, 46, 47, 48, 49}) {
        EXPECT_EQ(Feed(flag, BodyOf(FileTransferRouterPackage())), false) << flag;
    }
    EXPECT_TRUE(files->Log->empty());
    EXPECT_EQ(harness.log.str(), "");
}

TEST(FileTransferActorFlags, TheBlockWrapsPastTheLargestFlag) {
    ActorHarness harness;
    DmtpFileTransferActor files(harness.actor, FileResourceController::Default());
    files.SetProtocolFlags(65530);
    const std::vector<std::uint16_t> expected{65530, 65531, 65532, 65533, 65534, 65535, 0,
                                              1,     2,     3,     4,     5,     6,     7};
    // Flags are counted modulo 65536: message 5 has flag 65535, and message 6 has 65530 + 6 =
    // 65536, which becomes 0.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(files.Flag(static_cast<Message>(i)), expected[i]) << i;
    }
    // The way back uses the same arithmetic. Flag 0 is six steps after 65530 and gives message 6;
    // flag 8 is fourteen steps on, one past the last message; 65529 lies just before the start.
    EXPECT_EQ(files.FindMessage(0), Message::PushFileSectionRequest);
    EXPECT_EQ(files.FindMessage(8), std::nullopt);
    EXPECT_EQ(files.FindMessage(65529), std::nullopt);
}

TEST_F(FileTransferActorTest, ABodyThatDoesNotReadIsLoggedAndConsumed) {
    FileTransferRouterPackage info;
    info.Path = "scan.pdf";
    const auto whole = BodyOf(info);
    struct Case {
        std::uint16_t Flag;
        std::string Body;
    };
    // One body lacks its last three bytes, one is empty and one has a single byte. They count as
    // consumed all the same, and no responder starts.
    for (const auto& c : {Case{34, whole.substr(0, whole.size() - 3)}, Case{36, ""}, Case{31, "\x01"}}) {
        // The log is emptied so that each case has to produce its own entry.
        harness.log.str("");
        EXPECT_EQ(Feed(c.Flag, c.Body), true) << c.Flag;
        RunPool();
        EXPECT_NE(harness.log.str().find("在protocol=" + std::to_string(c.Flag) + "中发生错误。信息:"),
                  std::string::npos)
            << harness.log.str();
    }
    EXPECT_TRUE(files->Log->empty());
    EXPECT_TRUE(harness.transport->Frames.empty());
}

TEST_F(FileTransferActorTest, AnAnswerNobodyWaitsForIsDropped) {
    WaitSmallFilePackage answer;
    // No request was registered under this sign. The answer is still consumed, without an error
    // entry or a frame sent back.
    answer.Sign = 4711;
    EXPECT_EQ(Feed(43, BodyOf(answer)), true);
    EXPECT_EQ(harness.log.str(), "");
    EXPECT_TRUE(harness.transport->Frames.empty());
}

// The receive path: one frame at a time, each dispatched only when the previous one's
// dispatch has returned.
asio::awaitable<void> ReceiveInOrder(std::shared_ptr<DmtpFileTransferActor> files,
                                     std::vector<std::shared_ptr<DmtpMessage>> messages,
                                     std::shared_ptr<std::vector<std::string>> log) {
    for (auto& message : messages) {
        co_await files->InputReceivedData(*message);
        // This entry marks the moment the dispatch returned; its place among the responders'
        // entries shows how much of their work was awaited.
        log->push_back("dispatched " + std::to_string(message->ProtocolFlags));
    }
}

std::shared_ptr<DmtpMessage> MessageWithSign(std::uint16_t flag, const WaitRouterPackage& package) {
    return std::make_shared<DmtpMessage>(ActorHarness::MessageOf(flag, BodyOf(package)));
}

TEST_F(FileTransferActorTest, SectionRequestsAreAnsweredBeforeTheNextFrameIsRead) {
    // Makes a responder suspend between its start and end entries; without that, an awaited
    // responder and a detached one would leave the same log.
    files->YieldInResponders = true;
    WaitFileSection first;
    first.Sign = 1;
    WaitFileSection second;
    second.Sign = 2;
    harness.StartVoid(
        ReceiveInOrder(files, {MessageWithSign(36, first), MessageWithSign(32, second)}, files->Log));
    harness.Settle();
    harness.RethrowFirstError();
    // Each "end" comes before "dispatched", so the section request is complete before the second
    // frame is looked at.
    const std::vector<std::string> expected{
        "unpacked 36", "PushFileSection 1 start", "PushFileSection 1 end", "dispatched 36",
        "unpacked 32", "PullFileSection 2 start", "PullFileSection 2 end", "dispatched 32"};
    EXPECT_EQ(*files->Log, expected);
}

TEST_F(FileTransferActorTest, DirectRequestsRunUpToTheirFirstWaitBeforeTheNextFrameIsRead) {
    files->YieldInResponders = true;
    FileTransferRouterPackage info;
    info.Sign = 1;
    WaitSmallFilePackage small;
    small.Sign = 2;
    harness.StartVoid(
        ReceiveInOrder(files, {MessageWithSign(34, info), MessageWithSign(42, small)}, files->Log));
    harness.Settle();
    harness.RethrowFirstError();
    // Here "dispatched 34" comes straight after the start of its responder, and both ends follow
    // once the second frame is dispatched: the responders overlap.
    const std::vector<std::string> expected{"unpacked 34",
                                            "PushFileResourceInfo 1 start",
                                            "dispatched 34",
                                            "unpacked 42",
                                            "PushSmallFile 2 start",
                                            "dispatched 42",
                                            "PushFileResourceInfo 1 end",
                                            "PushSmallFile 2 end"};
    EXPECT_EQ(*files->Log, expected);
}

TEST_F(FileTransferActorTest, PoolRequestsRunOnThePoolAndTheirErrorsAreLogged) {
    // This responder throws after its start entry.
    files->FailIn = "PullSmallFile";
    WaitFinishedPackage finished;
    finished.Sign = 1;
    WaitSmallFilePackage small;
    small.Sign = 2;
    harness.StartVoid(
        ReceiveInOrder(files, {MessageWithSign(38, finished), MessageWithSign(40, small)}, files->Log));
    harness.Settle();
    // The bodies are unpacked during the dispatch, but no start entry appears, as the pool has not
    // run yet.
    const std::vector<std::string> beforePool{"unpacked 38", "dispatched 38", "unpacked 40", "dispatched 40"};
    EXPECT_EQ(*files->Log, beforePool);
    RunPool();
    EXPECT_TRUE(Logged("FinishedFileResourceInfo 1 end"));
    // The start without an end shows where the responder broke off. Its error does not stop the
    // other request and ends up in the log with flag 40.
    EXPECT_TRUE(Logged("PullSmallFile 2 start"));
    EXPECT_FALSE(Logged("PullSmallFile 2 end"));
    EXPECT_NE(harness.log.str().find("在protocol=40中发生错误。信息:boom"), std::string::npos)
        << harness.log.str();
}

} // namespace
} // namespace pelmo::dmtp
