/*
 * Feeds one actor raw channel messages and judges it by what comes out: the frames its transport
 * recorded, its channel registry and its log. Small builders turn packages into body strings, Feed
 * hands a body and its flag to the actor, and Answers parses the recorded frames back.
 * ChannelHarness also lists the channels its hook announced, while RoutingHarness swaps in a
 * forwarding actor beside a second one that can receive. Hooks are filled in before Install, and
 * frames pile up over a test, so later checks count from its first message.
 */
#include "dmtp/actor/DmtpActorTestHarness.h"
#include "dmtp/channels/InternalChannel.h"
#include "dmtp/codec/packages/ChannelPackage.h"
#include "dmtp/codec/packages/WaitCreateChannelPackage.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/support/Hex.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

// Gives the package's bytes alone, without the frame header, which is the form Feed takes and
// frames expose as Body.
std::string Body(const IPackage& package) {
    ByteBlock block;
    package.Package(block);
    const auto bytes = block.Memory();
    return std::string(bytes.begin(), bytes.end());
}

template <class T> std::unique_ptr<T> ReadBody(const std::string& body) {
    ByteBlock block(static_cast<std::int32_t>(body.size()));
    block.Write(body);
    // Writing leaves the position at the end, so it must go back to 0 before Unpackage can read
    // what was written.
    block.SetPosition(0);
    auto package = std::make_unique<T>();
    package->Unpackage(block);
    return package;
}

// The fixed Sign 42 and metadata k=v let a test check that an answer echoes the request and that
// the hook got its metadata. Without source and target the request carries no routing ids.
std::string CreateRequest(std::int32_t id, bool random = false,
                          std::optional<std::string> source = std::nullopt,
                          std::optional<std::string> target = std::nullopt) {
    WaitCreateChannelPackage request;
    request.SourceId = std::move(source);
    request.TargetId = std::move(target);
    request.Sign = 42;
    request.Random = random;
    request.ChannelId = id;
    request.Metadata = std::make_shared<Metadata>(Metadata{{"k", "v"}});
    return Body(request);
}

std::string ChannelData(std::int32_t id, std::string data, std::optional<std::string> source = std::nullopt,
                        std::optional<std::string> target = std::nullopt) {
    ChannelPackage package;
    package.SourceId = std::move(source);
    package.TargetId = std::move(target);
    package.ChannelId = id;
    package.Data = std::make_unique<ByteBlock>();
    package.Data->Write(data);
    return Body(package);
}

struct Created {
    std::int32_t Id = 0;
    std::shared_ptr<dmtp::Metadata> Metadata;
};

// A coroutine's parameters live in its frame, so the values stay valid even if the body starts
// after the hook has returned and its event arguments are gone.
asio::awaitable<void> RecordCreated(std::shared_ptr<std::vector<Created>> log, std::int32_t id,
                                    std::shared_ptr<Metadata> metadata) {
    log->push_back({id, std::move(metadata)});
    co_return;
}

asio::awaitable<void> FailCreated() {
    throw std::runtime_error("plugin failed");
    // Unreachable, but it makes the function a coroutine: the exception then surfaces when the
    // result is awaited, not when the hook is called.
    co_return;
}

// The answers the actor sent, in order.
std::vector<std::unique_ptr<WaitCreateChannelPackage>> Answers(const FakeTransport& transport) {
    std::vector<std::unique_ptr<WaitCreateChannelPackage>> answers;
    for (const auto& frame : transport.Frames) {
        // This check does not stop the loop, so a frame with another flag fails the test and is
        // still parsed as an answer. Callers can use Answers only while the actor sent nothing
        // else.
        EXPECT_EQ(frame.Flag, DmtpActor::CreateChannelResponse);
        answers.push_back(ReadBody<WaitCreateChannelPackage>(frame.Body));
    }
    return answers;
}

struct ChannelHarness : ActorHarness {
    ChannelHarness() {
        // The capture copies the shared pointer rather than this, so the hook and the harness
        // share one list. The member's initializer runs before the constructor body, so the list
        // exists by now.
        hooks.CreatedChannel = [created = created](DmtpActor&, CreateChannelEventArgs& e) {
            return RecordCreated(created, e.ChannelId, e.Metadata);
        };
        Install();
    }

    std::shared_ptr<std::vector<Created>> created = std::make_shared<std::vector<Created>>();
};

TEST(DmtpActorChannelTest, RequestForAFreeIdIsAnsweredWithItsBytesAndAnnouncedInTheBackground) {
    ChannelHarness h;
    const auto request = FromHex("FF FF FF FF 00 00 00 00 00 00 05 00 00 00 01 00 00 00 00");
    EXPECT_EQ(h.Feed(DmtpActor::CreateChannelRequest, std::string(request.begin(), request.end())), true);
    // The answer is checked before the announcement because it must not depend on the hook having
    // run.
    ASSERT_EQ(h.transport->Frames.size(), 1U);
    // After the 8 header bytes the answer repeats the 19 request bytes (0x13) with a single
    // change: the ninth goes from 00 to 01.
    EXPECT_EQ(ToHex(h.transport->Frames[0].Bytes),
              "64 6D 00 08 00 00 00 13 FF FF FF FF 00 00 00 00 01 00 05 00 00 00 01 00 00 00 00");
    ASSERT_EQ(h.created->size(), 1U);
    EXPECT_EQ((*h.created)[0].Id, 5);
    // A request without metadata reaches the hook as an empty object, not as null, so plugins can
    // read it without a check.
    ASSERT_NE((*h.created)[0].Metadata, nullptr);
    EXPECT_TRUE((*h.created)[0].Metadata->Empty());
    const auto channel = h.actor->Channels().Find(5);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Status(), ChannelStatus::Default);
    EXPECT_EQ(channel->TargetId(), std::nullopt);

    // A failing plugin changes nothing: the answer is out and the error is swallowed.
    ActorHarness failing;
    failing.hooks.CreatedChannel = [](DmtpActor&, CreateChannelEventArgs&) { return FailCreated(); };
    failing.Install();
    failing.Feed(DmtpActor::CreateChannelRequest, CreateRequest(1));
    // Lets the background hook run to its failure; RethrowFirstError would then throw here if that
    // failure had escaped into the harness.
    failing.Settle();
    failing.RethrowFirstError();
    EXPECT_EQ(Answers(*failing.transport).at(0)->Status, 1);
    EXPECT_EQ(failing.log.str(), "");
}

TEST(DmtpActorChannelTest, TakenIdIsRefusedOrReplacedByARandomOneAndTheFirstChannelStillReceives) {
    ChannelHarness h;
    // Three requests for id 5: the first takes it, the second is refused with status 11, and the
    // third, which permits a random id, gets another one with status 1.
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5));
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5));
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5, true));
    const auto answers = Answers(*h.transport);
    ASSERT_EQ(answers.size(), 3U);
    EXPECT_EQ(answers[1]->Status, 11);
    // A refusal still echoes the requested id and the Sign, so the requester can match it to its
    // call.
    EXPECT_EQ(answers[1]->ChannelId, 5);
    EXPECT_EQ(answers[1]->Sign, 42);
    EXPECT_EQ(answers[2]->Status, 1);
    EXPECT_NE(answers[2]->ChannelId, 5);
    EXPECT_NE(h.actor->Channels().Find(answers[2]->ChannelId), nullptr);
    // Two entries for three requests: the refused one is not announced.
    ASSERT_EQ(h.created->size(), 2U);
    // The hook sees the id that was drawn, not the 5 that was asked for.
    EXPECT_EQ((*h.created)[1].Id, answers[2]->ChannelId);
    EXPECT_EQ(*(*h.created)[1].Metadata, (Metadata{{"k", "v"}}));

    // The refused and the replaced request must leave the first channel registered and able to
    // queue data.
    EXPECT_EQ(h.Feed(DmtpActor::ChannelData, ChannelData(5, "abc")), true);
    const auto channel = h.actor->Channels().Find(5);
    // MoveNext takes the next queued package and has to succeed before Current is read.
    ASSERT_TRUE(channel->MoveNext());
    EXPECT_EQ(channel->Current()->ToString(), "abc");
    EXPECT_EQ(h.transport->Frames.size(), 3U) << "channel data is never answered";
}

TEST(DmtpActorChannelTest, FullConnectionRefusesWithSetChannelFailWithoutDrawingRandomIds) {
    ChannelHarness h;
    // The limits are channels per connection, then packages and bytes per channel, so one channel
    // fills this connection.
    h.actor->Channels().SetLimits({1, 10, 100});
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5));
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(6));
    // Id 5 is taken and a random id is allowed, yet the answer is 10 and not a new channel: the
    // channel limit wins over both the taken id and the random draw.
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5, true));
    const auto answers = Answers(*h.transport);
    ASSERT_EQ(answers.size(), 3U);
    EXPECT_EQ(answers[0]->Status, 1);
    EXPECT_EQ(answers[1]->Status, 10);
    EXPECT_EQ(answers[1]->ChannelId, 6);
    EXPECT_EQ(answers[2]->Status, 10);
    EXPECT_EQ(h.actor->Channels().Count(), 1U);
    EXPECT_EQ(h.created->size(), 1U);
}

TEST(DmtpActorChannelTest, DataForNoChannelIsDroppedSilentlyAndAFullChannelIsReportedOnce) {
    ChannelHarness h;
    h.actor->Channels().SetLimits({8, 1, 100});
    // Data without a channel still counts as consumed and leaves no log line, so stray packages
    // after a channel's end cannot fill the log.
    EXPECT_EQ(h.Feed(DmtpActor::ChannelData, ChannelData(9, "x")), true);
    EXPECT_EQ(h.log.str(), "");
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5));
    // With room for one package, the first is queued, the second overflows and writes the log
    // line, and the third and fourth are dropped without another.
    for (int i = 0; i < 4; ++i) {
        h.Feed(DmtpActor::ChannelData, ChannelData(5, "x"));
    }
    const auto log = h.log.str();
    EXPECT_EQ(log, "Channel 5 holds its limit of 1 packages or 100 bytes; more of its data is dropped.\n");
    EXPECT_EQ(h.actor->Channels().Find(5)->QueuedPackages(), 1U);
}

TEST(DmtpActorChannelTest, ClosingTheConnectionDisposesItsChannelsSoAReusedIdIsCreatedAgain) {
    // Runs the same sequence for a close message from the peer and for a local CloseAsync, since
    // both must dispose the channels.
    for (const bool received : {true, false}) {
        ChannelHarness h;
        h.GoOnline();
        h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5));
        h.Feed(DmtpActor::ChannelData, ChannelData(5, "x"));
        // The pointer is taken before the close because the registry no longer returns the channel
        // afterwards, while its final state still has to be read.
        const auto channel = h.actor->Channels().Find(5);
        if (received) {
            h.Feed(DmtpActor::Close, "bye");
        } else {
            h.Run(h.actor->CloseAsync("bye"));
        }
        EXPECT_EQ(h.actor->Channels().Count(), 0U);
        EXPECT_EQ(channel->Status(), ChannelStatus::Disposed);
        // Disposal also throws away the package that was queued but not read.
        EXPECT_EQ(channel->QueuedPackages(), 0U);

        h.GoOnline();
        h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5));
        // Id 5 would be refused with status 11 if the old channel were still registered. Answers
        // also checks the flag of earlier frames, so a close that sent a frame would fail here.
        EXPECT_EQ(Answers(*h.transport).back()->Status, 1);
    }

    ChannelHarness disposed;
    disposed.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5));
    const auto channel = disposed.actor->Channels().Find(5);
    disposed.actor->Dispose();
    EXPECT_EQ(channel->Status(), ChannelStatus::Disposed);
    disposed.transport->Frames.clear();
    // After disposal a create request must not open a channel nobody would dispose again; it ends
    // as a logged error under flag 7 instead.
    disposed.Feed(DmtpActor::CreateChannelRequest, CreateRequest(6));
    EXPECT_EQ(disposed.actor->Channels().Count(), 0U);
    EXPECT_NE(disposed.log.str().find("在protocol=7中发生错误。信息:"), std::string::npos);
}

TEST(DmtpActorChannelTest, AnswerCompletesItsWaiterAndBrokenBodiesAreLoggedWithTheirFlag) {
    ChannelHarness h;
    auto request = std::make_shared<WaitCreateChannelPackage>();
    // Registration comes before the answer is built: the answer copies the request's Sign, which
    // is the key the waiter is found by.
    auto waiter = h.actor->GetWaitHandlePool().GetWaitDataAsync(request);
    WaitCreateChannelPackage answer;
    answer.Sign = request->Sign;
    answer.Status = 1;
    answer.ChannelId = 8;
    EXPECT_EQ(h.Feed(DmtpActor::CreateChannelResponse, Body(answer)), true);
    EXPECT_EQ(waiter->Status(), WaitDataStatus::SetRunning);
    // The waiter holds the answer as a base type, so the cast also proves that the body was parsed
    // into the package type belonging to this flag.
    const auto got = std::dynamic_pointer_cast<WaitCreateChannelPackage>(waiter->Data());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ChannelId, 8);
    // Completing the waiter does not stand in for its removal, so the test takes the Sign out of
    // the pool itself.
    h.actor->GetWaitHandlePool().Destroy(request->Sign);

    for (std::uint16_t flag : {7, 8, 9}) {
        // An empty body and one of three bytes both fail to parse. Each must be consumed, logged
        // and left unanswered, or a peer could get replies to garbage.
        for (const std::string body : {"", "\xFF\xFF\xFF"}) {
            ActorHarness broken;
            EXPECT_EQ(broken.Feed(flag, body), true);
            EXPECT_TRUE(broken.transport->Frames.empty()) << flag;
            // With start position 0, rfind can match only at the beginning, so the result 0 means
            // that the log starts with this text.
            EXPECT_EQ(broken.log.str().rfind("在protocol=" + std::to_string(flag) + "中发生错误。信息:", 0),
                      0U)
                << flag;
        }
    }
}

// Wraps a ready pointer in the awaitable that the finder hook has to return; null stands for
// "nobody found".
asio::awaitable<std::shared_ptr<DmtpActor>> FindActor(std::shared_ptr<DmtpActor> actor) {
    co_return actor;
}

// An actor that forwards: it permits routing (or not) and finds `other` (or nobody).
struct RoutingHarness : ActorHarness {
    RoutingHarness(bool permit, bool find) {
        // Replaces the base harness's actor before Install, so that the hooks go to this one. The
        // true argument is what makes it treat packages with routing ids as something to forward.
        actor = std::make_shared<DmtpActor>(true, io.get_executor());
        if (permit) {
            hooks.Routing = [](DmtpActor&, PackageRouterEventArgs& e) { return PermitRoute(e); };
        }
        // The target is chosen once, here, and the requested id is ignored: each lookup gives the
        // same actor or null.
        hooks.FindDmtpActor = [target = find ? other.actor : nullptr](std::string) {
            return FindActor(target);
        };
        Install();
        // The logger has to be attached to the replacement actor too, otherwise h.log would stay
        // empty whatever it reports.
        actor->SetLogger(logger);
    }

    ActorHarness other;
};

TEST(DmtpActorChannelTest, RoutedCreateRequestIsForwardedOrRefusedWithItsReason) {
    struct Case {
        bool permit;
        bool find;
        int status; // 0: forwarded
    };
    // Without permission the status is 5 even though a target exists; with permission but no
    // target it is 15; with both, the request goes on and the sender gets no answer from here.
    for (const auto& c : {Case{false, true, 5}, Case{true, false, 15}, Case{true, true, 0}}) {
        RoutingHarness h(c.permit, c.find);
        const auto request = CreateRequest(5, false, "a", "b");
        EXPECT_EQ(h.Feed(DmtpActor::CreateChannelRequest, request), true);
        // A forwarding actor must not open a channel of its own, whichever way the case ends.
        EXPECT_EQ(h.actor->Channels().Count(), 0U);
        if (c.status == 0) {
            EXPECT_TRUE(h.transport->Frames.empty());
            ASSERT_EQ(h.other.transport->Frames.size(), 1U);
            EXPECT_EQ(h.other.transport->Frames[0].Flag, DmtpActor::CreateChannelRequest);
            // The body is passed on byte for byte, so Sign, ids and metadata reach the target
            // unchanged.
            EXPECT_EQ(h.other.transport->Frames[0].Body, request);
            continue;
        }
        const auto answers = Answers(*h.transport);
        ASSERT_EQ(answers.size(), 1U) << c.status;
        EXPECT_EQ(answers[0]->Status, c.status);
        // Source and target swap places so that the refusal travels back to "a"; Sign and channel
        // id stay as they were.
        EXPECT_EQ(answers[0]->SourceId, "b");
        EXPECT_EQ(answers[0]->TargetId, "a");
        EXPECT_EQ(answers[0]->Sign, 42);
        EXPECT_EQ(answers[0]->ChannelId, 5);
        EXPECT_TRUE(h.other.transport->Frames.empty());
    }
}

TEST(DmtpActorChannelTest, RoutedAnswersAndDataGoToTheirTargetOrBackAsAnError) {
    WaitCreateChannelPackage answer;
    answer.SourceId = "a";
    answer.TargetId = "b";
    answer.Status = 1;
    const auto answerBody = Body(answer);
    const auto data = ChannelData(5, "abc", "a", "b");
    for (const bool find : {true, false}) {
        // Permission is off in both rounds, yet both packages are forwarded when the target
        // exists: answers and data do not go through the Routing hook as create requests do.
        RoutingHarness h(false, find);
        EXPECT_EQ(h.Feed(DmtpActor::CreateChannelResponse, answerBody), true);
        EXPECT_EQ(h.Feed(DmtpActor::ChannelData, data), true);
        if (find) {
            ASSERT_EQ(h.other.transport->Frames.size(), 2U);
            EXPECT_EQ(h.other.transport->Frames[0].Flag, DmtpActor::CreateChannelResponse);
            EXPECT_EQ(h.other.transport->Frames[0].Body, answerBody);
            EXPECT_EQ(h.other.transport->Frames[1].Flag, DmtpActor::ChannelData);
            EXPECT_EQ(h.other.transport->Frames[1].Body, data);
            EXPECT_TRUE(h.transport->Frames.empty());
            continue;
        }
        // The answer is dropped; the data comes back as an order that ends the sender's channel.
        ASSERT_EQ(h.transport->Frames.size(), 1U);
        EXPECT_EQ(h.transport->Frames[0].Flag, DmtpActor::ChannelData);
        const auto back = ReadBody<ChannelPackage>(h.transport->Frames[0].Body);
        EXPECT_EQ(back->SourceId, "b");
        EXPECT_EQ(back->TargetId, "a");
        EXPECT_TRUE(back->RunNow);
        EXPECT_EQ(back->Type(), ChannelDataType::Dispose);
        EXPECT_EQ(back->Message, DmtpStatusExtension::GetDescription(DmtpStatus::ClientNotFind, {"b"}));
        EXPECT_EQ(back->ChannelId, 5);
        ASSERT_NE(back->Data, nullptr);
        // The returned package is the sender's own, turned around, so its payload is still in it.
        EXPECT_EQ(back->Data->ToString(), "abc");
        EXPECT_EQ(h.log.str(), "");
    }
}

TEST(DmtpActorChannelTest, RoutedIdsWithoutRoutingAreHandledHereAndTheChannelAddressesTheRequester) {
    // This harness keeps the default actor, which does not route, so the ids "a" and "b" do not
    // stop it from creating the channel itself.
    ChannelHarness h;
    h.Feed(DmtpActor::CreateChannelRequest, CreateRequest(5, false, "a", "b"));
    const auto answers = Answers(*h.transport);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0]->Status, 1);
    EXPECT_EQ(answers[0]->SourceId, "b");
    EXPECT_EQ(answers[0]->TargetId, "a");
    // The channel's target is the request's source: what is written here later must go back to
    // whoever asked for the channel.
    EXPECT_EQ(h.actor->Channels().Find(5)->TargetId(), "a");
    h.Feed(DmtpActor::ChannelData, ChannelData(5, "x", "a", "b"));
    EXPECT_EQ(h.actor->Channels().Find(5)->QueuedPackages(), 1U);
}

} // namespace
} // namespace pelmo::dmtp::test
