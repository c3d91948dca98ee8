/*
 * Runs both sides of the handshake against a recording transport. As the opening side, the actor
 * sends its request and waits until an answer with the same Sign, a timeout, a cancellation or
 * disposal ends the wait; as the accepting side, it lets the Handshaking hook decide and answers.
 * StartHandshake launches the call without waiting for it, Settle lets it reach its next wait, and
 * failures collect in h.errors. An accepted handshake brings the actor online, and a refused
 * request closes one that was online.
 */
#include "dmtp/actor/DmtpActorTestHarness.h"

#include "dmtp/async/Cancellation.h"
#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/texts/UiLanguage.h"
#include "dmtp/plugins/EventArgs.h"

#include <gtest/gtest.h>

namespace pelmo::dmtp::test {
namespace {

class DmtpActorHandshakeTest : public ::testing::Test {
protected:
    // The language is global and decides the texts compared below, so it is set before each test
    // and put back to English after it.
    void SetUp() override { SetUiLanguage(UiLanguage::Chinese); }
    void TearDown() override { SetUiLanguage(UiLanguage::English); }

    // The returned flag turns true when the handshake ends, even by an exception; whether it
    // failed shows in h.errors.
    std::shared_ptr<bool> StartHandshake(std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                         CancellationToken cancellation = {}) {
        return h.StartVoid(h.actor->HandshakeAsync(
            "abcd", std::nullopt, timeout, Metadata{{"mrva", "a"}, {"UserId", "7"}, {"UserName", "张三"}},
            cancellation));
    }

    ActorHarness h;
};

asio::awaitable<void> CountHandshaked(std::shared_ptr<std::vector<std::optional<std::string>>> ids,
                                      std::optional<std::string> id) {
    ids->push_back(std::move(id));
    co_return;
}

TEST_F(DmtpActorHandshakeTest, FirstRequestIsByteExactAndAnAcceptedAnswerBringsTheActorOnline) {
    auto handshaked = std::make_shared<std::vector<std::optional<std::string>>>();
    h.hooks.Handshaked = [handshaked](DmtpActor&, DmtpVerifyEventArgs& e) {
        return CountHandshaked(handshaked, e.Id);
    };
    h.Install();

    auto done = StartHandshake();
    // Runs the handshake up to its wait for an answer, so the request is already recorded.
    h.Settle();
    ASSERT_EQ(h.transport->Frames.size(), 1U);
    const std::string expected = "{\n  \"Token\": \"abcd\",\n  \"Metadata\": {\n    \"mrva\": \"a\",\n"
                                 "    \"UserId\": \"7\",\n    \"UserName\": \"\\u5F20\\u4E09\"\n  },\n"
                                 "  \"Id\": null,\n  \"Message\": null,\n  \"Sign\": 0,\n  \"Status\": 0\n}";
    EXPECT_EQ(expected.size(), 170U);
    const auto& frame = h.transport->Frames[0].Bytes;
    // The last header byte 0xAA is the body length, 170.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 8),
              (std::vector<std::uint8_t>{0x64, 0x6D, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAA}));
    EXPECT_EQ(h.transport->Frames[0].Body, expected);
    EXPECT_FALSE(*done);

    // Sign 0 matches the request above; the answer wakes the waiting handshake, which then runs on
    // in the next Settle.
    EXPECT_EQ(h.Feed(DmtpActor::HandshakeResponse, R"({"Id":"srv-1","Status":1,"Sign":0})"), true);
    h.Settle();
    h.RethrowFirstError();
    EXPECT_TRUE(*done);
    EXPECT_TRUE(h.actor->Online());
    // The actor takes over the id that the accepting side sent.
    EXPECT_EQ(h.actor->Id(), "srv-1");
    EXPECT_EQ(*handshaked, (std::vector<std::optional<std::string>>{"srv-1"}));

    // Already online: nothing more is sent.
    h.RunVoid(h.actor->HandshakeAsync("abcd", std::nullopt, std::chrono::seconds(1), std::nullopt, {}));
    EXPECT_EQ(h.transport->Frames.size(), 1U);
}

TEST_F(DmtpActorHandshakeTest, RefusedAnswerFailsWithThePeersMessageAndMetadataAndKeepsTheActorOffline) {
    h.actor->SetId("old");
    StartHandshake();
    h.Settle();
    // Status 2 fails the handshake. The id "x" in the same answer must not replace "old", since
    // ids are adopted only from an accepted answer.
    EXPECT_EQ(h.Feed(DmtpActor::HandshakeResponse,
                     R"({"Id":"x","Status":2,"Sign":0,"Message":"denied","Metadata":{"why":"token"}})"),
              true);
    h.Settle();
    ASSERT_EQ(h.errors->size(), 1U);
    try {
        h.RethrowFirstError();
        FAIL();
    } catch (const TokenVerifyException& e) {
        EXPECT_STREQ(e.what(), "denied");
        ASSERT_TRUE(e.Metadata);
        EXPECT_EQ(*e.Metadata, (Metadata{{"why", "token"}}));
    }
    EXPECT_FALSE(h.actor->Online());
    EXPECT_EQ(h.actor->Id(), "old");

    // The same actor may try again, with the next Sign.
    StartHandshake();
    h.Settle();
    EXPECT_NE(h.transport->Frames.back().Body.find("\"Sign\": 1,"), std::string::npos);
}

TEST_F(DmtpActorHandshakeTest, SilentPeerTimesOutAndItsLateAnswerNeitherWakesNorStallsAnything) {
    // The gate timeout is set to an hour so that a late answer waiting on it would visibly hang
    // the test.
    h.actor->HandshakeGateTimeout = std::chrono::hours(1);
    StartHandshake(std::chrono::milliseconds(20));
    // Unlike Settle, this runs on until the 20 ms timer has fired.
    h.RunAll();
    ASSERT_EQ(h.errors->size(), 1U);
    EXPECT_THROW(h.RethrowFirstError(), TimeoutError);
    auto second = StartHandshake(std::chrono::milliseconds(1));
    h.RunAll();
    EXPECT_TRUE(*second);
    // One error again, not two: rethrowing the first failure also took it off the list.
    ASSERT_EQ(h.errors->size(), 1U);
    try {
        h.RethrowFirstError();
        FAIL() << "the second handshake did not time out";
    } catch (const TimeoutError& e) {
        // The text is the Chinese one because the fixture switched the language.
        EXPECT_STREQ(e.what(), "操作超时");
    }
    // No waiter is left for either Sign, and the late answers do not hold the receive path.
    EXPECT_EQ(h.Feed(DmtpActor::HandshakeResponse, R"({"Status":1,"Sign":0})"), true);
    EXPECT_EQ(h.Feed(DmtpActor::HandshakeResponse, R"({"Status":1,"Sign":1})"), true);
    EXPECT_FALSE(h.actor->Online());
}

TEST_F(DmtpActorHandshakeTest, CancellationOrDisposalWhileWaitingFailsWithTheCancelledError) {
    StartHandshake();
    h.Settle();
    CancellationSource source;
    // A second handshake starts while the first still waits, and the token belongs to the second
    // alone.
    StartHandshake(std::chrono::seconds(30), source.Token());
    h.Settle();
    source.Cancel();
    h.Settle();
    // A single error shows that cancelling one handshake left the other waiting; disposal then
    // ends that one with the same error type.
    ASSERT_EQ(h.errors->size(), 1U);
    EXPECT_THROW(h.RethrowFirstError(), OperationCanceled);
    h.actor->Dispose();
    h.Settle();
    ASSERT_EQ(h.errors->size(), 1U);
    EXPECT_THROW(h.RethrowFirstError(), OperationCanceled);
}

TEST_F(DmtpActorHandshakeTest, CloseOfAnOnlineActorCancelsItsPendingRequests) {
    h.GoOnline();
    auto ping = h.Start(h.actor->PingAsync(std::chrono::seconds(30)));
    h.Settle();
    // Still pending: the request is out and no answer has come.
    EXPECT_FALSE(ping->has_value());
    h.RunVoid(h.actor->OnClosed(true, "bye"));
    h.Settle();
    // The close ends the ping long before its 30 seconds, as false and not as an exception.
    EXPECT_EQ(*ping, false);
}

// The event arguments come by reference, so they must outlive this coroutine; the message is moved
// in from its own copy.
asio::awaitable<void> Permit(bool permit, std::optional<std::string> message, DmtpVerifyEventArgs& e) {
    e.IsPermitted = permit;
    e.Message = std::move(message);
    co_return;
}

TEST_F(DmtpActorHandshakeTest, AcceptingSideAnswersPermittedAndRefusedRequests) {
    auto closed = std::make_shared<ClosedLog>();
    h.hooks.Closed = [closed](DmtpActor&, std::optional<std::string> m) { return AppendClosed(closed, m); };
    h.hooks.Handshaking = [](DmtpActor&, DmtpVerifyEventArgs& e) {
        return Permit(e.Token == "good",
                      e.Token == "good" ? std::nullopt : std::optional<std::string>("bad token"), e);
    };
    h.Install();

    EXPECT_EQ(h.Feed(DmtpActor::HandshakeRequest, R"({"Token":"good","Id":"c-9","Sign":4})"), true);
    ASSERT_EQ(h.transport->Frames.size(), 1U);
    EXPECT_EQ(h.transport->Frames[0].Flag, DmtpActor::HandshakeResponse);
    auto answer = DmtpJsonContext::Deserialize<WaitVerify>(h.transport->Frames[0].Body);
    EXPECT_EQ(answer->Status, 1);
    // Sign and id are echoed from the request, so the caller can match the answer and learn its
    // id.
    EXPECT_EQ(answer->Sign, 4);
    EXPECT_EQ(answer->Id, "c-9");
    EXPECT_EQ(answer->Message, "操作成功");
    EXPECT_TRUE(h.actor->Online());

    // A valid request while online is refused, and the refusal closes the actor.
    EXPECT_EQ(h.Feed(DmtpActor::HandshakeRequest, R"({"Token":"bad","Sign":5})"), true);
    ASSERT_EQ(h.transport->Frames.size(), 2U);
    answer = DmtpJsonContext::Deserialize<WaitVerify>(h.transport->Frames[1].Body);
    EXPECT_EQ(answer->Status, 2);
    // The answer wraps the hook's message in a translated sentence, while the Closed hook below
    // gets the bare "bad token".
    EXPECT_EQ(answer->Message, "远程终端拒绝该操作，反馈信息：bad token。");
    EXPECT_FALSE(h.actor->Online());
    EXPECT_EQ(*closed, (ClosedLog{"bad token"}));
}

TEST_F(DmtpActorHandshakeTest, HandshakeRequestThatIsNotJsonIsLoggedAndClosesOnlyAnOnlineActor) {
    auto closed = std::make_shared<ClosedLog>();
    h.hooks.Closed = [closed](DmtpActor&, std::optional<std::string> m) { return AppendClosed(closed, m); };
    h.Install();

    // Offline there is no session to close: the parse error is logged, and neither an answer nor
    // the hook follows.
    EXPECT_EQ(h.Feed(DmtpActor::HandshakeRequest, "{oops\n"), true);
    EXPECT_EQ(h.log.str().rfind("在protocol=1中发生错误。信息:", 0), 0U);
    EXPECT_TRUE(closed->empty());
    EXPECT_TRUE(h.transport->Frames.empty());

    h.GoOnline();
    EXPECT_EQ(h.Feed(DmtpActor::HandshakeRequest, "not json"), true);
    EXPECT_FALSE(h.actor->Online());
    ASSERT_EQ(closed->size(), 1U);
    // Stops the test before an empty optional is dereferenced; the exact reason is left open, but
    // it must not be blank.
    ASSERT_TRUE(closed->front());
    EXPECT_FALSE(closed->front()->empty());
}

} // namespace
} // namespace pelmo::dmtp::test
