/*
 * Checks what the API calls put on the wire and how they turn replies into typed results. The
 * first test is a table: each row runs one call and compares the single request recorded by the
 * sandbox with the expected method, path, headers and member order. The later tests cover row
 * values, sign-in variants, calls that must fail before sending, and what failures may write to
 * the log. List calls take their token as an argument, while cancel calls depend on an earlier
 * sign-in, so the order of steps matters there.
 */
#include "app/Services/ApiTestSupport.h"

#include "Platform/SystemInfo.h"
#include "RequestCheck.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::Services::API;

namespace {

// One row of the request table. An empty member list also selects which checks are made, because
// calls without a body carry their signature in headers.
struct OperationCase {
    const char* name;
    std::function<bool()> run; // true when the call yielded an envelope with code 0
    std::string method;
    std::string path;
    std::vector<std::string> members; // empty for the list calls
    // Whether an Authorization header is expected; its value is compared only for the list calls.
    bool bearer;
};

// False both when the call gave no result and when the envelope carries another code, so a failed
// row does not tell which of the two it was.
template <typename Task> bool succeeded(Task task) {
    const auto result = QCoro::waitFor(std::move(task));
    return result && result->code == 0;
}

// Needs the ordered JSON type: the plain one sorts its keys, so "timestamp", "id", "sign" would
// come back as "id", "sign", "timestamp" and the order sent would be lost.
std::vector<std::string> memberOrder(const std::string& body) {
    std::vector<std::string> names;
    const auto json = nlohmann::ordered_json::parse(body);
    for (const auto& item : json.items())
        names.push_back(item.key());
    return names;
}

} // namespace

TEST_F(ApiTest, EveryOperationSendsItsMethodPathHeadersAndMemberOrder) {
    signIn(QStringLiteral("wx-pre"));
    const QString host = Pelmo::Platform::SystemInfo::machineName();
    // The rows run in this order and share the sandbox and the sign-in, so moving a row can change
    // the conditions for those after it.
    const std::vector<OperationCase> cases = {
        {"LoginByPhone",
         [] { return succeeded(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("123456"))); },
         "POST",
         "/app-api/atenant/v2/client/login",
         {"timestamp", "loginName", "password", "computerName", "os", "ip", "sign"},
         false},
        {"LoginByPhoneAndCompanyName",
         [] {
             return succeeded(API::LoginByPhoneAndCompanyName(
                 QStringLiteral("13900139000"), QStringLiteral("123456"), QStringLiteral("乙公司")));
         },
         "POST",
         "/app-api/atenant/v2/client/login-choose",
         {"timestamp", "loginName", "password", "computerName", "os", "ip", "company", "sign"},
         false},
        {"LoginByWechat",
         [&] {
             // Set inside the call so that it takes effect when this row runs and not while the
             // table is being built.
             sandbox.setScenario(Route::LoginScan, Scenario::Companies);
             return succeeded(API::LoginByWechat(QStringLiteral("code-1"), QStringLiteral("state"), host));
         },
         "POST",
         "/app-api/atenant/v2/client/login/scan",
         {"timestamp", "code", "state", "os", "computerName", "ip", "sign"},
         false},
        {"LoginByWechatStep2",
         [&] {
             return succeeded(API::LoginByWechatStep2(QStringLiteral("wx-pre"), QStringLiteral("state"), host,
                                                      QStringLiteral("甲公司")));
         },
         "POST",
         "/app-api/atenant/v2/client/login/scan-choose",
         {"timestamp", "token", "state", "os", "computerName", "ip", "company", "sign"},
         false},
        {"ListPendingFiles",
         [] { return succeeded(API::ListPendingFiles(QStringLiteral("tok-1"))); },
         "GET",
         "/app-api/atenant/client/jobs",
         {},
         true},
        {"CancelJob",
         [this] {
             // Replaces the sign-in made at the top of the test. The CancelComputer row further
             // down relies on it too, as it does not sign in itself.
             signIn(QStringLiteral("tok-1"));
             return succeeded(API::CancelJob(1001));
         },
         "POST",
         "/app-api/atenant/client/jobs/cancel",
         {"timestamp", "id", "sign"},
         true},
        {"ListComputer",
         [] { return succeeded(API::ListComputer(QStringLiteral("tok-1"))); },
         "GET",
         "/app-api/atenant/client/devices",
         {},
         true},
        {"CancelComputer",
         [] { return succeeded(API::CancelComputer(42)); },
         "POST",
         "/app-api/atenant/client/devices/cancel",
         {"timestamp", "id", "computerName", "sign"},
         true},
    };

    const auto keys = Pelmo::Sandbox::sandboxSigningKeys();
    // The recorded requests are cleared before each row, so exactly one must be there afterwards.
    // That also shows that a successful call is not sent twice.
    for (const auto& operation : cases) {
        SCOPED_TRACE(operation.name);
        sandbox.clearRequests();
        EXPECT_TRUE(operation.run());
        const auto requests = sandbox.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests[0];
        EXPECT_EQ(request.rejection, "");
        EXPECT_EQ(request.method, operation.method);
        EXPECT_EQ(request.path, operation.path);
        EXPECT_EQ(request.header("User-Agent"), "pelmo/1.0");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.hasHeader("Authorization"), operation.bearer);
        if (operation.members.empty()) {
            EXPECT_EQ(request.body, "");
            EXPECT_FALSE(request.hasHeader("Content-Type"));
            const std::string timestamp = request.header("X-Request-Timestamp");
            // Ten characters fit a count of seconds; a count of milliseconds has 13 digits at
            // present.
            EXPECT_EQ(timestamp.size(), 10u);
            // The signature is recomputed from the timestamp sent in the same request, so it holds
            // whenever the test runs. Client id, timestamp and secret are joined in that order
            // without separators; another order gives another hash.
            EXPECT_EQ(request.header("X-Request-Sign"),
                      Pelmo::Sandbox::sha256Hex(keys.clientId + timestamp + keys.secret));
            EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
        } else {
            EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(memberOrder(request.body), operation.members);
            // Calls with a body sign inside it, as the last member, and must not sign a second
            // time in a header.
            EXPECT_FALSE(request.hasHeader("X-Request-Sign"));
        }
    }
    EXPECT_EQ(errorLines("Failed"), 0);
}

TEST_F(ApiTest, ListRepliesFillTheRows) {
    const auto jobs = QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1")));
    ASSERT_TRUE(jobs && jobs->data);
    ASSERT_EQ(jobs->data->size(), 3u);
    const auto& first = *jobs->data->front();
    // This is 2^53 + 1, the first whole number a double cannot hold. Read through a double it
    // would become 9007199254740992, so the check proves that ids stay integers all the way.
    EXPECT_EQ(first.Id, 9007199254740993LL);
    EXPECT_EQ(first.JobId, 12);
    EXPECT_EQ(first.document, QStringLiteral("报告.pdf"));
    EXPECT_EQ(first.SubmitTime, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));

    sandbox.setScenario(Route::Devices, Scenario::LowerCaseNames);
    const auto devices = QCoro::waitFor(API::ListComputer(QStringLiteral("tok-1")));
    ASSERT_TRUE(devices && devices->data);
    ASSERT_EQ(devices->data->size(), 2u);
    EXPECT_EQ(devices->data->front()->clientId, 42);
    EXPECT_EQ(devices->data->front()->computerName, QStringLiteral("host-a"));
    // A QDateTime that could not be read would be invalid, so this shows that the text was
    // understood without fixing its value.
    EXPECT_TRUE(devices->data->front()->lastLoginTime.isValid());
}

TEST_F(ApiTest, SignInResultsCarryCompanyChoicesAndPasswordReset) {
    const auto direct =
        QCoro::waitFor(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("123456")));
    ASSERT_TRUE(direct && direct->data);
    EXPECT_EQ(direct->data->userId, 123456789012LL);
    EXPECT_EQ(direct->data->token, QStringLiteral("tok-1"));
    EXPECT_EQ(direct->data->name, QStringLiteral("张三"));
    // An account with one outcome gets its final token and printers at once and no list of
    // companies. The second account below shows the reverse: a list to choose from, a preliminary
    // token and no printers.
    EXPECT_FALSE(direct->data->items);
    ASSERT_TRUE(direct->data->printers);
    EXPECT_EQ(direct->data->printers->front().printerIP, QStringLiteral("127.0.0.1"));
    // Compared as an optional because a plain false check would also pass when the value is
    // absent, which is the other account's case.
    EXPECT_EQ(direct->data->resetPwd, std::optional<bool>(false));

    const auto choose =
        QCoro::waitFor(API::LoginByPhone(QStringLiteral("13900139000"), QStringLiteral("123456")));
    ASSERT_TRUE(choose && choose->data && choose->data->items);
    EXPECT_EQ(*choose->data->items, (QStringList{QStringLiteral("甲公司"), QStringLiteral("乙公司")}));
    EXPECT_EQ(choose->data->token, QStringLiteral("pre-1"));
    EXPECT_FALSE(choose->data->printers); // null
    EXPECT_FALSE(choose->data->resetPwd); // null

    sandbox.setScenario(Route::Login, Scenario::ResetPwd);
    const auto reset =
        QCoro::waitFor(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("123456")));
    ASSERT_TRUE(reset && reset->data);
    EXPECT_EQ(reset->data->resetPwd, std::optional<bool>(true));
}

TEST_F(ApiTest, CallsNeedingTheSignInFailWithoutOne) {
    // Nobody is signed in. The first and the last attempt are both looked up in the log, which
    // shows that the missing sign-in goes through the usual retries.
    const auto result = QCoro::waitFor(API::CancelJob(1001));
    EXPECT_FALSE(result);
    EXPECT_EQ(errorLines("Failed CancelJob #0"), 1);
    EXPECT_EQ(errorLines("Failed CancelJob #2"), 1);
    EXPECT_TRUE(sandbox.requests().empty());
}

TEST_F(ApiTest, WithoutConfigurationNothingIsSent) {
    // Even a call that is given its token cannot go on without a configuration. One failure line
    // for each of the two calls shows that neither is retried, unlike the cancel calls.
    Pelmo::Services::AppConfig::setCurrent(std::nullopt);
    EXPECT_FALSE(QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1"))));
    EXPECT_FALSE(QCoro::waitFor(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("123456"))));
    EXPECT_EQ(errorLines("Failed ListPendingFiles"), 1);
    EXPECT_EQ(errorLines("Failed LoginByPhone"), 1);
    EXPECT_TRUE(sandbox.requests().empty());
}

TEST_F(ApiTest, TheSecretNeverReachesTheLog) {
    // Two different failures are provoked, an unreadable reply and a missing configuration, since
    // each takes its own way to the log.
    sandbox.setScenario(Route::Jobs, Scenario::PlainText);
    QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1")));
    Pelmo::Services::AppConfig::setCurrent(std::nullopt);
    QCoro::waitFor(API::ListPendingFiles(QStringLiteral("tok-1")));
    // Makes sure that both failures were logged. Without this, the searches below would also pass
    // on an empty log.
    EXPECT_EQ(errorLines("Failed ListPendingFiles"), 2);
    EXPECT_EQ(log.text().find("0123456789ABCDEFabcdef0123456789"), std::string::npos);
    EXPECT_EQ(log.text().find("abcde-fghijk"), std::string::npos);
}
