/*
 * Covers pinging, id changes, actor lookup and routed pings, with the peer played by hand-written
 * JSON. A local ping sends a request, waits for an answer with its Sign and reduces every outcome
 * tested here to true or false. Incoming requests are answered at once under the same Sign, with
 * source and target swapped where the message has them. A local ping needs an online actor,
 * whereas peer requests are handled offline too.
 */
#include "dmtp/actor/DmtpActorTestHarness.h"

#include "dmtp/plugins/EventArgs.h"

#include <gtest/gtest.h>

namespace pelmo::dmtp::test {
namespace {

// Writes just the two fields that matter for a ping's outcome: Sign picks the waiter and Status
// decides. SignedPing(7, 1) gives {"Sign":7,"Status":1}.
std::string SignedPing(int sign, int status) {
    return R"({"Sign":)" + std::to_string(sign) + R"(,"Status":)" + std::to_string(status) + "}";
}

TEST(DmtpActorPingTest, OfflinePingAnswersFalseWithoutSending) {
    ActorHarness h;
    EXPECT_FALSE(h.Run(h.actor->PingAsync(std::chrono::seconds(1))));
    EXPECT_TRUE(h.transport->Frames.empty());
}

TEST(DmtpActorPingTest, PingAnswersTrueOnlyForATimelySuccess) {
    ActorHarness h;
    h.GoOnline("me");

    const auto before = h.actor->LastActiveTime();
    auto ok = h.Start(h.actor->PingAsync(std::chrono::seconds(30)));
    // The request must be out before its Sign can be read from the frame and used in the answer.
    h.Settle();
    ASSERT_EQ(h.transport->Frames.size(), 1U);
    EXPECT_EQ(h.transport->Frames[0].Flag, DmtpActor::PingRequest);
    auto request = DmtpJsonContext::Deserialize<WaitPing>(h.transport->Frames[0].Body);
    EXPECT_EQ(request->SourceId, "me");
    EXPECT_EQ(request->TargetId, std::nullopt);
    const auto afterRequest = h.actor->LastActiveTime();
    EXPECT_GT(afterRequest, before);
    EXPECT_EQ(h.Feed(DmtpActor::PingResponse, SignedPing(request->Sign, 1)), true);
    h.Settle();
    EXPECT_EQ(*ok, true);
    // Sending the request and receiving its answer each move the active time forward.
    EXPECT_GT(h.actor->LastActiveTime(), afterRequest);

    auto refused = h.Start(h.actor->PingAsync(std::chrono::seconds(30)));
    h.Settle();
    request = DmtpJsonContext::Deserialize<WaitPing>(h.transport->Frames.back().Body);
    // An answer in time with a status other than 1 still makes the ping false.
    h.Feed(DmtpActor::PingResponse, SignedPing(request->Sign, 5));
    h.Settle();
    EXPECT_EQ(*refused, false);

    // Nobody answers this one, so it ends by its 10 ms timeout.
    EXPECT_FALSE(h.Run(h.actor->PingAsync(std::chrono::milliseconds(10))));

    h.transport->Fail = true;
    // A failing transport also becomes false and is not thrown at the caller.
    EXPECT_FALSE(h.Run(h.actor->PingAsync(std::chrono::seconds(30))));
}

TEST(DmtpActorPingTest, PeerPingIsAnsweredWithSwappedIdsAndTheSameSign) {
    ActorHarness h;
    EXPECT_EQ(h.Feed(DmtpActor::PingRequest, R"({"Sign":7,"SourceId":"a","TargetId":"b"})"), true);
    ASSERT_EQ(h.transport->Frames.size(), 1U);
    EXPECT_EQ(h.transport->Frames[0].Flag, DmtpActor::PingResponse);
    // The whole body is compared, because layout and field order are part of what the peer
    // receives.
    EXPECT_EQ(h.transport->Frames[0].Body,
              "{\n  \"Sign\": 7,\n  \"Status\": 1,\n  \"Message\": null,\n"
              "  \"Route\": true,\n  \"SourceId\": \"b\",\n  \"TargetId\": \"a\"\n}");
}

asio::awaitable<void> RecordIdChange(std::shared_ptr<std::vector<std::string>> log, std::string change) {
    log->push_back(std::move(change));
    co_return;
}

TEST(DmtpActorPingTest, PeerResetsTheIdAndIsAnsweredWithTheSameBody) {
    ActorHarness h;
    auto changes = std::make_shared<std::vector<std::string>>();
    h.hooks.IdChanged = [changes](DmtpActor&, IdChangedEventArgs& e) {
        // Missing ids are written as "-", so null and an empty string stay apart in the record.
        return RecordIdChange(changes, e.OldId.value_or("-") + ">" + e.NewId.value_or("-"));
    };
    h.Install();
    h.actor->SetId("mine");
    EXPECT_EQ(h.Feed(DmtpActor::ResetIdRequest, R"({"OldId":"old","NewId":"abc","Sign":12})"), true);
    EXPECT_EQ(h.actor->Id(), "abc");
    // The hook gets the old id from the request, "old", although the actor was called "mine" until
    // then.
    EXPECT_EQ(*changes, (std::vector<std::string>{"old>abc"}));
    ASSERT_EQ(h.transport->Frames.size(), 1U);
    EXPECT_EQ(h.transport->Frames[0].Flag, DmtpActor::ResetIdResponse);
    auto answer = DmtpJsonContext::Deserialize<WaitSetId>(h.transport->Frames[0].Body);
    EXPECT_EQ(answer->Status, 1);
    EXPECT_EQ(answer->Sign, 12);
    EXPECT_EQ(answer->OldId, "old");
    EXPECT_EQ(answer->NewId, "abc");
}

TEST(DmtpActorPingTest, FindingTheOwnIdNeedsNoFinderAndRoutingWithoutAHookIsRefused) {
    ActorHarness h;
    h.actor->SetId("self");
    // The own id is matched before any lookup, so it works without a FindDmtpActor hook; other ids
    // then give null.
    EXPECT_EQ(h.Run(h.actor->TryFindDmtpActor("self")), h.actor);
    EXPECT_EQ(h.Run(h.actor->TryFindDmtpActor("other")), nullptr);
    WaitPing ping;
    PackageRouterEventArgs e(RouteType::Ping(), ping);
    // With no Routing hook to permit it, the route is refused.
    EXPECT_FALSE(h.Run(h.actor->TryRouteAsync(e)));
}

asio::awaitable<std::shared_ptr<DmtpActor>> FindNone() {
    co_return nullptr;
}

TEST(DmtpActorPingTest, RoutedPingIsRefusedOrAnsweredWithClientNotFound) {
    struct Case {
        bool permit;
        int status;
    };
    // Refused routing answers 5; permitted routing to an id nobody has answers 15.
    for (const auto& c : {Case{false, 5}, Case{true, 15}}) {
        asio::io_context io;
        ActorHarness h;
        // The actor is replaced by a routing one before Install, which then fits it with the
        // hooks.
        h.actor = std::make_shared<DmtpActor>(true, h.io.get_executor());
        if (c.permit) {
            h.hooks.Routing = [](DmtpActor&, PackageRouterEventArgs& e) { return PermitRoute(e); };
        }
        h.hooks.FindDmtpActor = [](std::string) { return FindNone(); };
        h.Install();
        EXPECT_EQ(h.Feed(DmtpActor::PingRequest, R"({"Sign":3,"SourceId":"a","TargetId":"b"})"), true);
        ASSERT_EQ(h.transport->Frames.size(), 1U);
        auto answer = DmtpJsonContext::Deserialize<WaitPing>(h.transport->Frames[0].Body);
        EXPECT_EQ(answer->Status, c.status);
        // The source is the requested "b" in both cases, so the refusal looks to the sender like
        // an answer from its target.
        EXPECT_EQ(answer->SourceId, "b");
    }
}

} // namespace
} // namespace pelmo::dmtp::test
