/*
 * Checks how the two cancel calls retry and what they return, mostly against a local sandbox
 * server. The usual pattern is to sign in, choose how a route answers, wait for the call, then
 * compare the recorded requests with the logged error lines. Failed attempts are logged with a
 * number counted from zero, and a call gives up after three. A reply that can be read ends the
 * retries, even when its code reports an error.
 */
#include "ApiTestSupport.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTimer>

#include <set>

using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::Services::API;

namespace {

// Equal signatures collapse in the set, so its size matches the request count only if each request
// was signed differently. A body without a sign makes at() throw, which fails the test.
std::set<std::string> signsOf(const std::vector<Pelmo::Sandbox::RecordedRequest>& requests) {
    std::set<std::string> signs;
    for (const auto& request : requests)
        signs.insert(nlohmann::json::parse(request.body).at("sign").get<std::string>());
    return signs;
}

} // namespace

TEST_F(ApiTest, FailedCancelAttemptsAreRetriedThreeTimesWithFreshSignatures) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::JobsCancel, Scenario::DataObject);

    EXPECT_FALSE(QCoro::waitFor(API::CancelJob(1001)));

    const auto requests = sandbox.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(signsOf(requests).size(), 3u);
    // Each attempt logs its own line once; a #3 line would mean a fourth attempt.
    for (const char* line : {"Failed CancelJob #0", "Failed CancelJob #1", "Failed CancelJob #2"})
        EXPECT_EQ(errorLines(line), 1) << line;
    EXPECT_EQ(errorLines("Failed CancelJob #3"), 0);
    // Three requests give two gaps, each measured between neighbouring arrivals.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].arrivalSteady - requests[i - 1].arrivalSteady, std::chrono::milliseconds(50));
}

TEST_F(ApiTest, CancelStopsAtTheFirstReplyWhateverItsCode) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::DevicesCancel, Scenario::TokenExpired);
    const auto expired = QCoro::waitFor(API::CancelComputer(42));
    ASSERT_TRUE(expired);
    // An error code still counts as a reply, hence the single request.
    EXPECT_EQ(expired->code, 35003);
    EXPECT_EQ(sandbox.requests().size(), 1u);

    // Without this the request from the first half would make the later count 4 instead of 3.
    sandbox.clearRequests();
    sandbox.setScenario(Route::DevicesCancel, Scenario::Normal);
    // Two failures, then an answer: #0 and #1 are logged, and the third attempt succeeds without a
    // line.
    sandbox.failTimes(Route::DevicesCancel, 2);
    const auto third = QCoro::waitFor(API::CancelComputer(42));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->code, 0);
    EXPECT_EQ(sandbox.requests().size(), 3u);
    EXPECT_EQ(errorLines("Failed CancelComputer #0"), 1);
    EXPECT_EQ(errorLines("Failed CancelComputer #1"), 1);
    EXPECT_EQ(errorLines("Failed CancelComputer #2"), 0);
}

// Numbers and booleans come back as their JSON spelling, while null leaves data without a value.
TEST_F(ApiTest, CancelReplyDataIsReadAsText) {
    signIn(QStringLiteral("tok-1"));
    const std::pair<const char*, QString> cases[] = {
        {R"("ok")", QStringLiteral("ok")},
        {"1", QStringLiteral("1")},
        {"true", QStringLiteral("true")},
        {"null", QString()},
    };
    for (const auto& [data, text] : cases) {
        sandbox.setReply(
            Route::JobsCancel,
            {200, "application/json", std::string(R"({"code":0,"ok":true,"msg":null,"data":)") + data + "}"});
        const auto result = QCoro::waitFor(API::CancelJob(5));
        ASSERT_TRUE(result) << data;
        EXPECT_EQ(result->data.value_or(QString()), text) << data;
        // QString compares null and empty as equal, so the line above cannot tell an absent value
        // from an empty text; this one can.
        EXPECT_EQ(result->data.has_value(), !text.isNull()) << data;
    }
    EXPECT_EQ(errorLines("Failed CancelJob"), 0);
}

// The attempts fail before a request goes out, yet they are retried and logged like the others.
TEST_F(ApiTest, CancelWithoutSignInFailsEveryAttemptWithoutSending) {
    EXPECT_FALSE(QCoro::waitFor(API::CancelComputer(42)));
    EXPECT_EQ(errorLines("Failed CancelComputer #"), 3);
    EXPECT_TRUE(sandbox.requests().empty());
}

// The one test on the real clock and the product's delay: three attempts against a closed
// loopback port, about a second apart, with three different timestamps.
TEST_F(ApiTest, CancelToAClosedPortRetriesOnTheRealSchedule) {
    // Listening briefly and closing again yields a port number that was free a moment ago, so
    // connections to it should be refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    auto config = *Pelmo::Services::AppConfig::current();
    config.apiHost = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    Pelmo::Services::AppConfig::setCurrent(config);
    API::setSettings({}); // 1000 ms between attempts, the system clock
    signIn(QStringLiteral("tok-1"));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(QCoro::waitFor(API::CancelJob(1001)));
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(errorLines("Failed CancelJob #0"), 1);
    EXPECT_EQ(errorLines("Failed CancelJob #1"), 1);
    EXPECT_EQ(errorLines("Failed CancelJob #2"), 1);
    // Two waits of a second, and none after the last attempt.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2000));
}

TEST_F(ApiTest, UnbindLeavesTheCallersEventLoopRunning) {
    auto settings = API::settings();
    // Kept far below the 3000 ms hang limit, so that the client's timeout ends each attempt and
    // not the server.
    settings.timeout = std::chrono::milliseconds(200);
    API::setSettings(settings);
    sandbox.setHangLimit(std::chrono::milliseconds(3000));
    sandbox.setScenario(Route::DevicesCancel, Scenario::Hang);
    signIn(QStringLiteral("tok-1"));

    auto unbind = API::CancelComputer(42);
    EXPECT_FALSE(unbind.isReady());
    bool timerRanWhileUnbinding = false;
    // Fires at 20 ms, well inside the first 200 ms attempt, and only if the event loop is turning.
    // It stores whether the call was still pending, so a timer that ran late would leave the flag
    // false.
    QTimer::singleShot(20, [&] { timerRanWhileUnbinding = !unbind.isReady(); });

    EXPECT_FALSE(QCoro::waitFor(unbind));
    EXPECT_TRUE(timerRanWhileUnbinding);
    EXPECT_EQ(errorLines("Failed CancelComputer #"), 3);
    sandbox.releaseHangs();
}
