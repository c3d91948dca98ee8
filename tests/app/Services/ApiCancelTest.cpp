/*
 * Checks how the two cancel calls retry: up to three attempts, a wait between them, and an end at
 * the first readable reply whatever code it carries. Each test prepares the sandbox's behaviour,
 * waits for the call to finish, then compares the result with the requests the sandbox recorded
 * and the failure lines in the log. Settings, scenario and sign-in have to be in place before the
 * call starts. Sandbox and log collect over a whole test, so counts add up unless they are
 * cleared.
 */
#include "app/Services/ApiTestSupport.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTimer>

#include <set>
#include <utility>
#include <vector>

using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::Services::API;

namespace {

// Stands in for the retry wait: it finishes without suspending, so the next attempt follows at
// once.
QCoro::Task<> noWait() {
    co_return;
}

// A set drops duplicates, so its size equals the number of requests only if no two share a
// signature. A body without "sign" throws and fails the test.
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
    // Repeating the first request's body unchanged would leave a single signature here, so this
    // shows that each attempt is built and signed anew.
    EXPECT_EQ(signsOf(requests).size(), 3u);
    // Attempts are numbered from 0, so three attempts log #0 to #2 and #3 must not appear.
    for (const char* line : {"Failed CancelJob #0", "Failed CancelJob #1", "Failed CancelJob #2"})
        EXPECT_EQ(errorLines(line), 1) << line;
    EXPECT_EQ(errorLines("Failed CancelJob #3"), 0);
    // Compares each arrival with the one before it. Only a lower bound is checked, so a slow
    // machine cannot fail the test.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].arrivalSteady - requests[i - 1].arrivalSteady, std::chrono::milliseconds(50));
}

TEST_F(ApiTest, CancelStopsAtTheFirstReplyWhateverItsCode) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::DevicesCancel, Scenario::TokenExpired);
    // A reply with an error code is still a reply: code 35003 is handed to the caller after one
    // request, with no retry.
    const auto expired = QCoro::waitFor(API::CancelComputer(42));
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->code, 35003);
    EXPECT_EQ(sandbox.requests().size(), 1u);

    // Drops the request counted above, so that the three expected below are two failed attempts
    // and the one that is answered.
    sandbox.clearRequests();
    sandbox.setScenario(Route::DevicesCancel, Scenario::Normal);
    sandbox.failTimes(Route::DevicesCancel, 2);
    const auto third = QCoro::waitFor(API::CancelComputer(42));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->code, 0);
    EXPECT_EQ(sandbox.requests().size(), 3u);
    EXPECT_EQ(errorLines("Failed CancelComputer #0"), 1);
    EXPECT_EQ(errorLines("Failed CancelComputer #1"), 1);
    EXPECT_EQ(errorLines("Failed CancelComputer #2"), 0);
}

TEST_F(ApiTest, CancelReplyDataIsReadAsText) {
    signIn(QStringLiteral("tok-1"));
    // The second member is the text expected for the raw JSON in the first. A null QString stands
    // for "no value".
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
        // A null QString compares equal to an empty one, so the comparison above could not tell a
        // missing value from an empty text; this check can.
        EXPECT_EQ(result->data.has_value(), !text.isNull()) << data;
    }
    EXPECT_EQ(errorLines("Failed CancelJob"), 0);
}

TEST_F(ApiTest, CancelWithoutSignInFailsEveryAttemptWithoutSending) {
    // There is no sign-in before this call. The three attempts are still made and logged, but each
    // fails before a request goes out.
    EXPECT_FALSE(QCoro::waitFor(API::CancelComputer(42)));
    EXPECT_EQ(errorLines("Failed CancelComputer #"), 3);
    EXPECT_TRUE(sandbox.requests().empty());
}

// The product's schedule: a wait of 1000 ms after each failed attempt but the last. The waits
// are recorded instead of slept through, each with the failures logged before it, which shows
// where in the sequence it came.
TEST_F(ApiTest, CancelWaitsTheProductDelayBetweenAttemptsAndNoneAfterTheLast) {
    std::vector<std::pair<long long, int>> waits; // milliseconds, failures logged before
    const auto recordWaitsOf = [&](std::string operation) {
        auto settings = API::settings();
        // Default-constructed settings carry the product's delay, which replaces whatever the
        // fixture has set for quick tests.
        settings.retryDelay = Pelmo::Services::ApiSettings{}.retryDelay;
        // The operation name is captured by value because the callback runs after this lambda has
        // returned; a reference to its parameter would be dangling by then.
        settings.retryWait = [this, &waits, operation](std::chrono::milliseconds delay) {
            waits.emplace_back(delay.count(), errorLines("Failed " + operation + " #"));
            return noWait();
        };
        API::setSettings(settings);
        waits.clear();
    };
    signIn(QStringLiteral("tok-1"));

    // Every attempt fails (a closed loopback port): three attempts, two waits.
    QTcpServer probe;
    // Listening on a port chosen by the system and closing it again gives a port number on which
    // nothing answers, so connections are refused quickly.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const auto sandboxConfig = *Pelmo::Services::AppConfig::current();
    auto closedConfig = sandboxConfig;
    closedConfig.apiHost = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    Pelmo::Services::AppConfig::setCurrent(closedConfig);
    recordWaitsOf("CancelJob");
    EXPECT_FALSE(QCoro::waitFor(API::CancelJob(1001)));
    EXPECT_EQ(errorLines("Failed CancelJob #"), 3);
    // Each pair is the delay and the failures logged so far: after #0 the count is 1, after #1 it
    // is 2. A wait after the last attempt would add {1000, 3}.
    EXPECT_EQ(waits, (std::vector<std::pair<long long, int>>{{1000, 1}, {1000, 2}}));

    // The second attempt gets a reply: one wait, after the first attempt.
    Pelmo::Services::AppConfig::setCurrent(sandboxConfig);
    sandbox.failTimes(Route::DevicesCancel, 1);
    recordWaitsOf("CancelComputer");
    const auto answered = QCoro::waitFor(API::CancelComputer(42));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->code, 0);
    // Lines are counted by operation name, so the three CancelJob failures above do not enter into
    // this count.
    EXPECT_EQ(waits, (std::vector<std::pair<long long, int>>{{1000, 1}}));
}

TEST_F(ApiTest, UnbindLeavesTheCallersEventLoopRunning) {
    auto settings = API::settings();
    // Far shorter than the sandbox's 3000 ms hang limit, so an attempt ends by the client's
    // timeout and not because the sandbox lets go.
    settings.timeout = std::chrono::milliseconds(200);
    API::setSettings(settings);
    sandbox.setHangLimit(std::chrono::milliseconds(3000));
    sandbox.setScenario(Route::DevicesCancel, Scenario::Hang);
    signIn(QStringLiteral("tok-1"));

    auto unbind = API::CancelComputer(42);
    EXPECT_FALSE(unbind.isReady());
    bool timerRanWhileUnbinding = false;
    // Fires well within the first 200 ms attempt. If the call blocked the thread, the timer could
    // run only after the call was done, and the flag would stay false.
    QTimer::singleShot(20, [&] { timerRanWhileUnbinding = !unbind.isReady(); });

    EXPECT_FALSE(QCoro::waitFor(unbind));
    EXPECT_TRUE(timerRanWhileUnbinding);
    EXPECT_EQ(errorLines("Failed CancelComputer #"), 3);
    sandbox.releaseHangs();
}
