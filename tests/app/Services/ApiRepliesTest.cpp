/*
 * Checks how the calls judge a reply: a readable envelope goes to the caller even when it reports
 * an error, while an unreadable or missing reply gives no result and, except for an empty or null
 * body, one failure line. Each test sets a scenario or a canned body, runs a call and counts
 * failure lines. Later tests cover the nesting limit, the deadline for the whole exchange and
 * tokens that are refused before sending.
 */
#include "app/Services/ApiTestSupport.h"

#include <QElapsedTimer>

#include <QCoroTask>

#include <fmt/format.h>

using Pelmo::Sandbox::CannedReply;
using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::Services::API;

namespace {

// The code is compared only when an envelope is expected; in the other rows its 0 has no meaning.
struct ReplyCase {
    Scenario scenario;
    bool envelope;    // an envelope is returned
    int code;         // its code
    int failureLines; // "Failed LoginByPhone" lines
};

} // namespace

TEST_F(ApiTest, SignInReplyTable) {
    // Three outcomes occur: an envelope without a failure line, no envelope with one line, and no
    // envelope with no line. The last one is why the result and the log have to be checked
    // separately.
    const ReplyCase cases[] = {
        {Scenario::ServerError, true, 500, 0}, // the status is not examined
        {Scenario::NameConflict, true, 35004, 0}, {Scenario::FailureWithoutMessage, true, 35002, 0},
        {Scenario::NullData, true, 0, 0},         {Scenario::BadGateway, false, 0, 1}, // text, not JSON
        {Scenario::PlainText, false, 0, 1},       {Scenario::WhitespaceBody, false, 0, 1},
        {Scenario::DataArray, false, 0, 1}, // data does not fit the result
        {Scenario::EmptyBody, false, 0, 0}, // nothing, silently
        {Scenario::NullBody, false, 0, 0},        {Scenario::CloseWithoutAnswer, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scenario));
        // Clears the log for each row, so the expected count applies to this row alone.
        log.clear();
        sandbox.setScenario(Route::Login, c.scenario);
        const auto result =
            QCoro::waitFor(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("123456")));
        ASSERT_EQ(result.has_value(), c.envelope);
        if (result) {
            EXPECT_EQ(result->code, c.code);
        }
        EXPECT_EQ(errorLines("Failed LoginByPhone"), c.failureLines) << log.text();
    }
}

TEST_F(ApiTest, ServerErrorEnvelopeIsReturnedWithItsMessage) {
    sandbox.setScenario(Route::Login, Scenario::ServerError);
    const auto result =
        QCoro::waitFor(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("123456")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, 500);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->msg, QStringLiteral("服务器错误"));
    // Data is an optional of its own, so an error envelope can be present while its data is
    // absent. Callers have to test both before using the data.
    EXPECT_FALSE(result->data);

    sandbox.setScenario(Route::Login, Scenario::FailureWithoutMessage);
    const auto silent =
        QCoro::waitFor(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("123456")));
    ASSERT_TRUE(silent);
    // A missing message stays null and does not become an empty text, which lets a caller tell the
    // two apart.
    EXPECT_TRUE(silent->msg.isNull());
}

TEST_F(ApiTest, ListReplyWithAnUnreadableRowFailsWhole) {
    // Three ways to be unreadable follow: a bad date, a fraction where a whole id is needed, and
    // an envelope code sent as text. None is rounded, converted or skipped, and the whole list is
    // lost with the one bad value.
    sandbox.setScenario(Route::Jobs, Scenario::BadDate);
    EXPECT_FALSE(QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1"))));
    sandbox.setReply(Route::Jobs,
                     CannedReply{200, "application/json", R"({"code":0,"ok":true,"data":[{"Id":1.5}]})"});
    EXPECT_FALSE(QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1"))));
    sandbox.setReply(Route::Jobs,
                     CannedReply{200, "application/json", R"({"code":"0","ok":true,"data":[]})"});
    EXPECT_FALSE(QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1"))));
    EXPECT_EQ(errorLines("Failed ListPendingFiles"), 3);

    // For contrast, a well-formed error envelope on the same route is returned and not treated as
    // unreadable.
    sandbox.setScenario(Route::Jobs, Scenario::TokenExpired);
    const auto expired = QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1")));
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->code, 35003);
}

TEST_F(ApiTest, RepliesNestedDeeperThan32LevelsFailLikeAnyUnreadableReply) {
    // The envelope, its list and a row are three levels; an unknown member of the row nests
    // the rest, which the reader would otherwise ignore.
    const auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit is met exactly: 3 levels plus 29 arrays make 32 and are read, 3 plus 30 make 33
    // and are refused. The last row puts 100 opening brackets, an escaped quote and three braces
    // inside a text, far over the limit if they were counted.
    const struct {
        const char* name;
        std::string extra;
        bool read;
    } cases[] = {
        {"32 levels", arrays(29), true},
        {"33 levels", arrays(30), false},
        {"brackets in a text do not count", fmt::format(R"("{}\"{{{{{{")", std::string(100, '[')), true},
    };
    // The log is not cleared between rows, so the expected number of lines is a running total: 0,
    // 1 and 1 over the three rows.
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fmt::format rather than a chain of std::string operator+, on which g++ 12 at -O3
        // reports a false -Warray-bounds.
        sandbox.setReply(
            Route::Devices,
            CannedReply{
                200, "application/json",
                fmt::format(R"({{"code":0,"ok":true,"data":[{{"clientId":7,"extra":{}}}]}})", c.extra)});
        const auto result = QCoro::waitFor(API::ListComputer(QStringLiteral("tok-1")));
        ASSERT_EQ(result.has_value(), c.read);
        if (result) {
            ASSERT_TRUE(result->data && result->data->size() == 1u);
            EXPECT_EQ(result->data->front()->clientId, 7);
        } else {
            ++failures;
        }
        // The searched text spans two log lines, the failure and the error below it, so a failure
        // for another reason would not be counted.
        EXPECT_EQ(errorLines("Failed ListComputer\nPelmo::Models::JsonMappingError: the reply is not JSON"),
                  failures)
            << log.text();
    }
}

TEST_F(ApiTest, RefusedAndHangingConnectionsFailAfterTheInjectedTimeout) {
    auto settings = API::settings();
    // Shorter than the 3000 ms hang limit, so it is the client that gives up first.
    settings.timeout = std::chrono::milliseconds(300);
    API::setSettings(settings);
    sandbox.setHangLimit(std::chrono::milliseconds(3000));
    sandbox.setScenario(Route::Devices, Scenario::Hang);
    EXPECT_FALSE(QCoro::waitFor(API::ListComputer(QStringLiteral("tok-1"))));
    EXPECT_EQ(errorLines("Failed ListComputer"), 1);
    // Ends the held request now instead of leaving it to the hang limit, before the server is
    // stopped.
    sandbox.releaseHangs();

    sandbox.stop(); // the port is now closed: refused at once
    EXPECT_FALSE(QCoro::waitFor(API::ListComputer(QStringLiteral("tok-1"))));
    EXPECT_EQ(errorLines("Failed ListComputer"), 2);
}

// Qt's default coarse timer may fire up to 5 % early; a few calls make that likely to show.
TEST_F(ApiTest, TheWholeExchangeDeadlineNeverFiresBeforeItsLimit) {
    constexpr std::chrono::milliseconds limit(200);
    auto settings = API::settings();
    settings.timeout = limit;
    API::setSettings(settings);
    // Twice the upper bound of 5000 ms checked below, so a call that ends in time was ended by the
    // client's deadline and not by the sandbox.
    sandbox.setHangLimit(std::chrono::milliseconds(10000));
    sandbox.setScenario(Route::Devices, Scenario::Hang);

    constexpr int calls = 5;
    for (int i = 0; i < calls; ++i) {
        // Started before the call, so the time covers the whole exchange including the connection.
        // A result of 199 ms would mean the deadline fired early.
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_FALSE(QCoro::waitFor(API::ListComputer(QStringLiteral("tok-1"))));
        EXPECT_GE(elapsed.elapsed(), limit.count()) << "call " << i;
        EXPECT_LT(elapsed.elapsed(), 5000) << "call " << i;
    }
    // The message repeats the limit as text, so a change to the limit above has to be made here
    // too.
    EXPECT_EQ(errorLines(
                  "Failed ListComputer\nPelmo::Services::ApiTransportError: no complete reply within 200 ms"),
              calls)
        << log.text();
    sandbox.releaseHangs();
}

TEST_F(ApiTest, AnInvalidTokenFailsTheCallBeforeAnythingIsSent) {
    // A line break in a token would end the Authorization header and begin another one, so such a
    // token is refused on the client's side. The null token in the next call is refused in the
    // same way.
    EXPECT_FALSE(QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok\r\nX-Injected: 1"))));
    EXPECT_FALSE(QCoro::waitFor(API::ListPendingFiles(QString())));
    EXPECT_EQ(errorLines("Failed ListPendingFiles"), 2);
    EXPECT_TRUE(sandbox.requests().empty());

    // A token of acceptable form is sent even though the service does not know it. The client
    // judges only the form; whether the token is valid is the service's answer.
    const auto refused = QCoro::waitFor(API::ListPendingFiles(QStringLiteral("someone-else")));
    ASSERT_TRUE(refused); // the service's 401 envelope
    EXPECT_EQ(refused->code, 401);
}
