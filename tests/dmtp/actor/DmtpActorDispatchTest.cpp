/*
 * Checks how an actor sorts incoming messages by flag, how it closes and disposes, and what its
 * log shows. Feed returns true when the actor consumed a message and false when it leaves the flag
 * to others. Closing depends on the online state: the Closed hook runs when a peer ends an online
 * session, and not for a local close or an offline actor. UI language is process-wide state, so
 * tests that compare translated text set it first.
 */
#include "dmtp/actor/DmtpActorTestHarness.h"

#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/codec/texts/UiLanguage.h"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <thread>

namespace pelmo::dmtp::test {
namespace {

TEST(DmtpActorDispatchTest, FlagsAreConsumedOrLeftByTheTableAndEveryMessageCountsAsTraffic) {
    struct Case {
        std::uint16_t flag;
        bool consumed;
    };
    // Flags 7 and 9 count as consumed even though "x" is no valid body for them; 20, 44 and 65535
    // are left to the caller.
    for (const auto& c : {Case{15, true}, Case{10, true}, Case{19, true}, Case{7, true}, Case{9, true},
                          Case{20, false}, Case{44, false}, Case{65535, false}}) {
        ActorHarness h;
        EXPECT_EQ(h.Feed(c.flag, "x"), c.consumed) << c.flag;
        // The time equals the tick count, which is 1 after one message, so flags the actor leaves
        // alone count as traffic too.
        EXPECT_EQ(h.actor->LastActiveTime(),
                  std::chrono::system_clock::time_point(std::chrono::seconds(h.ticks)))
            << c.flag;
        EXPECT_EQ(h.ticks, 1) << c.flag;
        EXPECT_TRUE(h.transport->Frames.empty()) << c.flag;
    }
}

TEST(DmtpActorDispatchTest, PeerCloseClosesAnOnlineActorOnceAndIsIgnoredOffline) {
    ActorHarness h;
    auto closed = std::make_shared<ClosedLog>();
    h.hooks.Closed = [closed](DmtpActor&, std::optional<std::string> m) { return AppendClosed(closed, m); };
    h.Install();

    EXPECT_EQ(h.Feed(DmtpActor::Close, ""), true);
    EXPECT_TRUE(closed->empty());

    h.GoOnline();
    // An empty body reaches the hook as no message at all, not as an empty string.
    EXPECT_EQ(h.Feed(DmtpActor::Close, ""), true);
    // The first close already took the actor offline, so "again" is consumed without a second hook
    // call.
    EXPECT_EQ(h.Feed(DmtpActor::Close, "again"), true);
    EXPECT_FALSE(h.actor->Online());
    EXPECT_EQ(*closed, (ClosedLog{std::nullopt}));

    // Going online again re-arms the hook: the next close adds a second entry.
    h.GoOnline();
    EXPECT_EQ(h.Feed(DmtpActor::Close, "bye"), true);
    EXPECT_EQ(*closed, (ClosedLog{std::nullopt, "bye"}));
}

TEST(DmtpActorDispatchTest, LocalCloseNeverCallsTheHookAndSendCloseNeedsAnOnlineActor) {
    SetUiLanguage(UiLanguage::English);
    ActorHarness h;
    auto closed = std::make_shared<ClosedLog>();
    h.hooks.Closed = [closed](DmtpActor&, std::optional<std::string> m) { return AppendClosed(closed, m); };
    h.Install();

    // Being offline is reported as a Failure result, and nothing reaches the transport.
    auto offline = h.Run(h.actor->SendCloseAsync("bye"));
    EXPECT_EQ(offline.Code, ResultCode::Failure);
    EXPECT_EQ(offline.Message, "The client is not connected.");
    EXPECT_TRUE(h.transport->Frames.empty());

    h.GoOnline();
    EXPECT_TRUE(h.Run(h.actor->SendCloseAsync("bye")).IsSuccess());
    ASSERT_EQ(h.transport->Frames.size(), 1U);
    // An 8-byte header with flag 0 and length 3, then the three bytes of "bye".
    EXPECT_EQ(h.transport->Frames[0].Bytes,
              (std::vector<std::uint8_t>{0x64, 0x6D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x62, 0x79, 0x65}));
    EXPECT_TRUE(h.Run(h.actor->CloseAsync("bye")).IsSuccess());
    EXPECT_FALSE(h.actor->Online());
    EXPECT_TRUE(closed->empty());

    h.GoOnline();
    // SendCloseAsync turns a transport exception into a result carrying its text, whereas
    // SendAsync lets it through to the caller.
    h.transport->Fail = true;
    const auto failed = h.Run(h.actor->SendCloseAsync("bye"));
    EXPECT_EQ(failed.Code, ResultCode::Exception);
    EXPECT_EQ(failed.Message, "transport down");
}

asio::awaitable<void> CountClose(std::shared_ptr<std::atomic<int>> calls) {
    // The counter is atomic because the hook may run on any of the pool's threads.
    ++*calls;
    co_return;
}

TEST(DmtpActorDispatchTest, ConcurrentPeerClosesCallTheHookExactlyOnce) {
    // Eight closes race on four threads in each round; repeating it makes an unlucky interleaving
    // more likely to show.
    for (int round = 0; round < 20; ++round) {
        ActorHarness h;
        auto calls = std::make_shared<std::atomic<int>>(0);
        h.hooks.Closed = [calls](DmtpActor&, std::optional<std::string>) { return CountClose(calls); };
        h.Install();
        h.GoOnline();
        asio::thread_pool pool(4);
        for (int i = 0; i < 8; ++i) {
            asio::co_spawn(pool, h.actor->OnClosed(false, "x"), asio::detached);
        }
        // join waits until all spawned closes have ended, so the count read next is final.
        pool.join();
        EXPECT_EQ(calls->load(), 1);
    }
}

TEST(DmtpActorDispatchTest, FailedSendReachesTheCallerAndLeavesLastActiveTimeAlone) {
    ActorHarness h;
    const std::vector<std::uint8_t> body{1, 2, 3};
    // The successful send sets the time that the failed one is compared with.
    h.RunVoid(h.actor->SendAsync(30, body));
    const auto afterSend = h.actor->LastActiveTime();
    h.transport->Fail = true;
    EXPECT_THROW(h.RunVoid(h.actor->SendAsync(30, body)), std::runtime_error);
    EXPECT_EQ(h.actor->LastActiveTime(), afterSend);
}

struct SubActor {
    explicit SubActor(std::shared_ptr<int> disposals) : disposals(std::move(disposals)) {}
    void Dispose() { ++*disposals; }
    // The counter is shared with the test, so it can still be read after the actor has released
    // this object.
    std::shared_ptr<int> disposals;
};

TEST(DmtpActorDispatchTest, RegistryKeepsTheFirstActorPerTypeAndDisposalReleasesItOnceEvenOffline) {
    SetUiLanguage(UiLanguage::English);
    ActorHarness h;
    auto disposals = std::make_shared<int>(0);
    auto first = std::make_shared<SubActor>(disposals);
    EXPECT_TRUE(h.actor->TryAddActor(first));
    // The second object of a type is turned down and not disposed by the actor, which is why the
    // count below ends at 1.
    EXPECT_FALSE(h.actor->TryAddActor(std::make_shared<SubActor>(disposals)));
    EXPECT_EQ(h.actor->GetActor<SubActor>(), first);
    EXPECT_EQ(h.actor->GetActor<int>(), nullptr);
    try {
        h.actor->TryAddActor(std::shared_ptr<SubActor>());
        FAIL();
    } catch (const ArgumentNull& e) {
        EXPECT_STREQ(e.what(), "The parameter 'actor' is empty.");
    }

    EXPECT_FALSE(h.actor->Online());
    h.actor->Dispose();
    // The second Dispose must find nothing left to release.
    h.actor->Dispose();
    EXPECT_EQ(*disposals, 1);
    EXPECT_EQ(h.actor->GetActor<SubActor>(), nullptr);
    EXPECT_TRUE(h.actor->IsDisposed());
}

TEST(DmtpActorDispatchTest, ChannelMessagesAreConsumedAndLoggedWithoutAnAnswer) {
    ActorHarness h;
    for (std::uint16_t flag : {7, 8, 9}) {
        EXPECT_EQ(h.Feed(flag, "\x01\x02"), true);
    }
    EXPECT_TRUE(h.transport->Frames.empty());
    EXPECT_NE(h.log.str().find("protocol=9"), std::string::npos);
}

TEST(DmtpActorDispatchTest, GuardedFailuresAreLoggedWithTheFlagAndPeerTextIsEscaped) {
    ActorHarness h;
    // This body is no JSON, and the control characters in it may be quoted in the parser's error
    // text.
    EXPECT_EQ(h.Feed(DmtpActor::PingRequest, "\x1b[31m\n"), true);
    const auto line = h.log.str();
    EXPECT_EQ(line.rfind("在protocol=5中发生错误。信息:", 0), 0U);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    // The sole line break is the one ending the entry, so peer text cannot start a forged log
    // line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);

    EXPECT_EQ(DmtpLogText::Escape("a\r\nb\tc\x01\\"), "a\\r\\nb\\tc\\x01\\\\");
    EXPECT_EQ(DmtpLogText::Escape("张三"), "张三");
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, while valid
    // non-ASCII text stays readable.
    EXPECT_EQ(DmtpLogText::Escape("\xff"), "\xEF\xBF\xBD");
}

} // namespace
} // namespace pelmo::dmtp::test
