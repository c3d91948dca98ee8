/*
 * Checks the signature, address, headers and JSON body of outgoing API calls against fixed
 * expected text. The first three tests call the request builders directly, while the last three
 * send a call to the local sandbox and read back the bytes it recorded. They rely on the ApiTest
 * fixture, whose SetUp loads a configuration and starts the clock at 1700000000, so that
 * timestamps and signatures repeat from run to run. QCoro::waitFor runs each coroutine to its end
 * before sandbox.requests() is read.
 */
#include "app/Services/ApiTestSupport.h"

#include "Common/JsonText.h"
#include "Platform/SystemInfo.h"
#include "Services/ApiRequest.h"

#include <QCoroTask>

#include <fmt/format.h>

using Pelmo::Sandbox::Route;
using Pelmo::Services::API;

namespace {

// The sign expected for client id "abcde-fghijk" at 1700000000 under the fixture's configuration.
// The sign-in body test reuses it, which ties the sign in a real request to the timestamp sent
// beside it.
const char* const kVectorSign = "cfe4758d0420b8e0c7c54c9def3213e302e3073b9e3c21d3975e4d8d36e7c123";

} // namespace

TEST_F(ApiTest, SignatureMatchesTheKnownVector) {
    EXPECT_EQ(API::GenerateSign(QStringLiteral("abcde-fghijk"), QStringLiteral("1700000000")),
              QString::fromLatin1(kVectorSign));
    // One second later must give another sign, so a signature that ignored the timestamp would
    // fail here.
    EXPECT_NE(API::GenerateSign(QStringLiteral("abcde-fghijk"), QStringLiteral("1700000001")),
              QString::fromLatin1(kVectorSign));
}

TEST_F(ApiTest, EndpointJoinsWithExactlyOneSlash) {
    const QString expected =
        QString::fromStdString(sandbox.address()) + QStringLiteral("/app-api/atenant/client/jobs");
    // No, one or two leading slashes must all lead to the same address.
    for (const char* endpoint : {"atenant/client/jobs", "/atenant/client/jobs", "//atenant/client/jobs"})
        EXPECT_EQ(API::CreateRequest("GET", QString::fromLatin1(endpoint)).request.url().toString(), expected)
            << endpoint;
    // The slashes that meet between base and path collapse into one, but the path's own trailing
    // slash is kept.
    EXPECT_EQ(Pelmo::Services::ApiRequests::join(QStringLiteral("https://h.example/app-api/"),
                                                 QStringLiteral("/a/b/"))
                  .toString(),
              QStringLiteral("https://h.example/app-api/a/b/"));

    // A changed copy replaces the current configuration as a whole. TearDown clears it again, so
    // the extra slash does not reach other tests.
    auto config = *Pelmo::Services::AppConfig::current();
    config.apiHost += QLatin1Char('/');
    Pelmo::Services::AppConfig::setCurrent(config);
    EXPECT_EQ(API::baseUrl(), QString::fromStdString(sandbox.address()) + QStringLiteral("/app-api"));
}

TEST_F(ApiTest, HeadersThatCouldSplitTheRequestAreRefused) {
    // A line break would start a second header, so it is refused in any of these values, even at
    // the very end. A bearer token must also be present, without spaces and in ASCII, and a header
    // name may not hold a space.
    const std::pair<const char*, QString> refused[] = {
        {"Authorization", QStringLiteral("Bearer tok\r\nX-Evil: 1")},
        {"Authorization", QStringLiteral("Bearer tok en")},
        {"Authorization", QStringLiteral("Bearer ")},
        {"Authorization", QStringLiteral("Bearer")},
        {"Authorization", QStringLiteral("Bearer t\u00f6k")},
        {"X-Request-Sign", QStringLiteral("abc\n")},
        {"Bad Name", QStringLiteral("x")},
    };
    for (const auto& [name, value] : refused) {
        QNetworkRequest request;
        EXPECT_THROW(Pelmo::Services::ApiRequests::addValidated(request, name, value), std::invalid_argument)
            << name;
    }
    // A well-formed token passes unchanged, and the two default headers are present although the
    // caller gave only Authorization.
    const auto request =
        API::CreateRequest("GET", QStringLiteral("x"), {{"Authorization", QStringLiteral("Bearer tok-1")}});
    EXPECT_EQ(request.request.rawHeader("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(request.request.rawHeader("User-Agent"), QByteArray("pelmo/1.0"));
    EXPECT_EQ(request.request.rawHeader("Accept"), QByteArray("application/json"));
}

TEST_F(ApiTest, SignInBodyIsWrittenByteForByte) {
    const auto result =
        QCoro::waitFor(API::LoginByPhone(QStringLiteral("13800138000"), QStringLiteral("pw")));
    ASSERT_TRUE(result); // the sandbox refuses the password, but answers with an envelope
    EXPECT_EQ(result->code, 1002);

    const auto requests = sandbox.requests();
    // Exactly one request: an answer with a refusal code is not sent again.
    ASSERT_EQ(requests.size(), 1u);
    const std::string host = Pelmo::Platform::SystemInfo::machineName().toStdString();
    // One fmt::format rather than a chain of std::string operator+, on which g++ 12 at -O2
    // reports a false -Warray-bounds.
    EXPECT_EQ(requests[0].body,
              fmt::format(R"({{"timestamp":"1700000000","loginName":"13800138000","password":"pw",)"
                          R"("computerName":{},"os":"MacOSX Sequoia Unix 15.3.1","ip":"192.168.1.5",)"
                          R"("sign":"{}"}})",
                          pelmo::json::quoted(host), kVectorSign));
    EXPECT_EQ(requests[0].rejection, "");
}

TEST_F(ApiTest, BodyTextsUseThePeersEscapingAndNullForMissingTexts) {
    signInState->os = QStringLiteral("Linux Debian 12 <x> & 'y'");
    // A token that arrived as null is written back as null.
    QCoro::waitFor(
        API::LoginByWechatStep2(QString(), QStringLiteral("s+1"), QStringLiteral("主机"), QString()));

    const auto requests = sandbox.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].body;
    EXPECT_NE(body.find(R"("token":null,"state":"s\u002B1")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("os":"Linux Debian 12 \u003Cx\u003E \u0026 \u0027y\u0027")"), std::string::npos)
        << body;
    EXPECT_NE(body.find(R"("computerName":"\u4E3B\u673A")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("company":null,"sign":")"), std::string::npos) << body;
}

TEST_F(ApiTest, CancelBodyWritesA64BitIdExactly) {
    signIn(QStringLiteral("tok-1"));
    // The id is 2^53 + 1, which a double cannot hold: passing through one would turn it into
    // 9007199254740992.
    const auto result = QCoro::waitFor(API::CancelJob(9007199254740993LL));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, 0);
    const auto requests = sandbox.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves the sign's value open.
    EXPECT_EQ(requests[0].body.rfind(R"({"timestamp":"1700000000","id":9007199254740993,"sign":")", 0), 0u)
        << requests[0].body;
}
