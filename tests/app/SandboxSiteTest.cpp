/*
 * Runs the client's own configuration loader, address builders, callback parser, sign-in calls and
 * update manager against a local sandbox server, to show that the two sides agree. The fixture
 * supplies the running sandbox and a temporary home folder. Addresses come from the configuration
 * rather than from literals where the client would build them, so a changed path on either side
 * breaks a test. The QR road passes its data along: a state goes out in the address, comes back in
 * the page's link with a code, and both go into the sign-in call. The last test needs no server
 * and works on the sandbox's data directly.
 */
#include "app/Services/ApiTestSupport.h"
#include "app/Services/Update/UpdateTestSupport.h"

#include "Dialogs/CallbackQuery.h"
#include "Dialogs/WechatQrPage.h"
#include "SandboxData.h"
#include "SandboxUpdateFeed.h"
#include "SandboxWebPages.h"
#include "Services/Update/UpdateManifest.h"
#include "Services/Update/WebFeedUpdateManager.h"
#include "ViewModels/PrintersViewViewModel.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QUrl>

#include <httplib.h>

#include <string>
#include <vector>

using Pelmo::Sandbox::FeedSigningKey;
using Pelmo::Services::API;
using Pelmo::Services::AppConfig;
using Pelmo::Services::UpdateVersion;
using Pelmo::Services::WebFeedUpdateManager;

namespace {

// A GET of an address the client configuration names, path and query as they are (the
// fragment never leaves a browser).
httplib::Result fetchFromSandbox(const QString& address) {
    const QUrl url(address);
    httplib::Client client(
        url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toStdString());
    // The target below is already percent-encoded. Encoding it again in the client could alter the
    // escapes, and the server would then see other values than the ones the address carries.
    client.set_url_encode(false);
    std::string target = url.path(QUrl::FullyEncoded).toStdString();
    if (url.hasQuery())
        target += "?" + url.query(QUrl::FullyEncoded).toStdString();
    return client.Get(target);
}

// The address of the page's first link, its "&amp;" read back as "&".
std::string firstLinkOf(const std::string& page) {
    // Gives an empty string when the page has no link, so callers fail on their prefix check
    // instead of on a bad index.
    const std::string start = "href=\"";
    const auto from = page.find(start);
    if (from == std::string::npos)
        return {};
    const auto to = page.find('"', from + start.size());
    std::string link = page.substr(from + start.size(), to - from - start.size());
    // The search resumes one character after the "&" just written, so nothing is decoded twice:
    // "&amp;amp;" becomes "&amp;" and stays so, which is what a browser would read.
    for (auto at = link.find("&amp;"); at != std::string::npos; at = link.find("&amp;", at + 1))
        link.replace(at, 5, "&");
    return link;
}

// The argument is appended as it stands, so it must bring its own "&state=" and be percent-encoded
// already. That lets a caller leave the state out, repeat it or send it empty, with the rest of
// the request unchanged.
std::string qrQuery(const std::string& state) {
    return "/connect/qrconnect?appid=wx0000000000000000&redirect_uri=http%3A%2F%2F127.0.0.1%2Fwx-ok.html"
           "&response_type=code&scope=snsapi_login" +
           state;
}

} // namespace

class SandboxSiteTest : public ApiTest {
protected:
    // Dereferences the current configuration without a check, so it may be called only while one
    // is set.
    const AppConfig& config() const { return *AppConfig::current(); }
};

TEST_F(SandboxSiteTest, TheWrittenConfigurationSendsEveryAddressToTheSandboxWithTheRunsOwnValues) {
    const QString path = home.filePath(QStringLiteral("run.json"));
    // The two values in braces are the verify token and then the update public key. They are
    // recognisable texts so that the checks at the end would show them swapped or replaced by
    // defaults.
    ASSERT_TRUE(Pelmo::Sandbox::writeClientConfiguration(path.toStdString(), sandbox.address(),
                                                         {"qWeRtYuIoPaS", "cHVibGljIGtleQ=="}));
    const auto loaded = AppConfig::load(path);
    ASSERT_TRUE(loaded.config) << loaded.error.toStdString();
    const QString address = QString::fromStdString(sandbox.address());
    // Four separate settings must all name the same server; one left at another host would let a
    // test run leave the sandbox unnoticed.
    for (const QString& host : {loaded.config->apiHost, loaded.config->updateFeedHost, loaded.config->webHost,
                                loaded.config->wechatOpenPlatformHost})
        EXPECT_EQ(host, address);
    EXPECT_EQ(loaded.config->wechatRedirectUri, address + QStringLiteral("/wx-ok.html"));
    EXPECT_EQ(loaded.config->dmtpVerifyToken, QStringLiteral("qWeRtYuIoPaS"));
    EXPECT_EQ(loaded.config->updatePublicKey, QStringLiteral("cHVibGljIGtleQ=="));
}

TEST_F(SandboxSiteTest, TheHelpPageIsWhereThePrintersPageOpensIt) {
    // The path is the view model's own constant, so the test follows the page if the constant
    // moves and fails if the sandbox does not move with it.
    const auto reply = fetchFromSandbox(
        config().webHost + QLatin1String(Pelmo::ViewModels::PrintersViewViewModel::kHelpPagePath));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(reply->body.find("smb://"), std::string::npos);
}

// The road a user walks by hand: the dialog's QR address, the stand-in's callback link read
// as the dialog reads a callback, and the code it carries exchanged once.
TEST_F(SandboxSiteTest, TheQrStandInHandsBackTheStateWithACodeThatSignsInOnce) {
    // The state is made by the dialog's own generator, so the sandbox's limits on a state are also
    // tried against what the client really sends.
    const QString state = Pelmo::Dialogs::WechatQrPage::newState();
    const QString address = Pelmo::Dialogs::WechatQrPage::address(
        config().wechatOpenPlatformHost, config().wechatAppId, config().wechatRedirectUri, state);
    std::vector<std::string> codes;
    // The same address, with the same state, is loaded twice: the state must come back unchanged
    // both times while the code differs.
    for (int load = 0; load < 2; ++load) {
        const auto reply = fetchFromSandbox(address);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
        const std::string link = firstLinkOf(reply->body);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It also guarantees the "?" that the next step cuts at.
        ASSERT_EQ(link.rfind("pelmo://login?", 0), 0u) << reply->body;
        const auto query = Pelmo::Dialogs::CallbackQuery::parse(link.substr(link.find('?') + 1));
        ASSERT_TRUE(query);
        EXPECT_EQ(query->value("state"), state.toStdString());
        const auto code = query->value("code");
        ASSERT_TRUE(code && !code->empty());
        // The link was unescaped when it was read, so it has to be escaped again before it can be
        // found inside the page's value attribute, where "&" stands as "&amp;".
        EXPECT_NE(reply->body.find("value=\"" + Pelmo::Sandbox::htmlEscaped(link) + "\""), std::string::npos)
            << "the same address is offered as text to copy";
        codes.push_back(*code);
    }
    EXPECT_NE(codes[0], codes[1]) << "each load makes a new code";

    // The first code is used although a second one has been issued since, which shows that loading
    // the page again does not cancel an earlier code.
    const auto signedIn =
        QCoro::waitFor(API::LoginByWechat(QString::fromStdString(codes[0]), state, QStringLiteral("host-a")));
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->code, 0);
    // Using the same code again still yields an envelope, now with code 40163. The refusal is an
    // answer from the service and not a failed call.
    const auto again =
        QCoro::waitFor(API::LoginByWechat(QString::fromStdString(codes[0]), state, QStringLiteral("host-a")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 40163);
}

TEST_F(SandboxSiteTest, TheQrStandInOffersNoLinkForARequestItCannotAnswer) {
    // Each target differs from an acceptable request in the one way its name tells. In the case
    // with a link in the state, "x%26code%3Dforged" decodes to "x&code=forged", which would add a
    // code of its own if it were pasted into the callback link.
    const struct {
        const char* name;
        std::string target;
    } cases[] = {
        {"no state", qrQuery("")},
        {"an empty state", qrQuery("&state=")},
        {"two states", qrQuery("&state=a&state=b")},
        {"markup in the state", qrQuery("&state=%3Cscript%3Ealert(1)%3C%2Fscript%3E")},
        {"a link in the state", qrQuery("&state=x%26code%3Dforged")},
        {"a state of 129 characters", qrQuery("&state=" + std::string(129, 'a'))},
        {"another scope",
         "/connect/qrconnect?appid=wx0&redirect_uri=r&response_type=code&scope=snsapi_base&state=a"},
        {"no redirect address", "/connect/qrconnect?appid=wx0&response_type=code&scope=snsapi_login&state=a"},
    };
    httplib::Client client(sandbox.address());
    // The targets hold escapes such as %3C that must reach the server exactly as written.
    client.set_url_encode(false);
    for (const auto& c : cases) {
        const auto reply = client.Get(c.target);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, 400) << c.name;
        // The status alone would not show that the page stays empty of the request's text, so the
        // body is searched as well: no callback link may be offered and no script tag may be
        // echoed.
        EXPECT_EQ(reply->body.find("pelmo://"), std::string::npos) << c.name;
        EXPECT_EQ(reply->body.find("<script"), std::string::npos) << c.name;
    }
    // The other side of the length limit: 128 characters are accepted where 129 were refused
    // above.
    const auto longest = client.Get(qrQuery("&state=" + std::string(128, 'a')));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->status, 200);
}

TEST_F(SandboxSiteTest, TheUpdateFeedTellsTheRunningReleaseThatItIsTheNewest) {
    const FeedSigningKey key;
    const QString running = WebFeedUpdateManager::buildVersion().toString();
    // The feed is signed with the key made above, and the configuration written next carries that
    // key's public half. The two must come from the same key object for the client to accept the
    // feed.
    sandbox.serveUpdateFeed(Pelmo::Sandbox::makeUpdateFeed(key, running.toStdString()));
    const QString path = home.filePath(QStringLiteral("run.json"));
    ASSERT_TRUE(Pelmo::Sandbox::writeClientConfiguration(path.toStdString(), sandbox.address(),
                                                         {"", key.publicKeyBase64()}));
    const auto loaded = AppConfig::load(path);
    ASSERT_TRUE(loaded.config) << loaded.error.toStdString();

    const InstallRoot install(running);
    // Builds a fresh manager for each check. Feed, key and executable path stay the same, so the
    // version claimed as running is the only thing that can change the outcome.
    const auto check = [&](const QString& version) {
        WebFeedUpdateManager::Settings settings;
        settings.feed = QUrl(loaded.config->updateFeedHost + WebFeedUpdateManager::feedPath());
        settings.publicKey = loaded.config->updatePublicKey.toLatin1();
        settings.executablePath = install.executable(running);
        settings.runningVersion = *UpdateVersion::parse(version);
        WebFeedUpdateManager manager(std::move(settings));
        return QCoro::waitFor(manager.CheckForUpdatesAsync());
    };
    // An empty result means there is nothing newer to offer. It is not proof by itself, since the
    // feed is shown to be readable only by the next check, where version 0.0.1 is offered the
    // release.
    EXPECT_FALSE(check(running)) << "the running release is the newest";
    const auto older = check(QStringLiteral("0.0.1"));
    ASSERT_TRUE(older) << "an older copy reads the same feed as offering this release";
    EXPECT_EQ(older->version, running);

    httplib::Client client(sandbox.address());
    // Fetches the manifest and then the archive it names with a plain client, so that the size and
    // the hash are compared with the bytes really served.
    const auto manifestReply = client.Get(std::string(Pelmo::Sandbox::kUpdateFeedFolder) + "/manifest.json");
    ASSERT_TRUE(manifestReply);
    const auto manifest =
        Pelmo::Services::UpdateManifest::parse(QByteArray::fromStdString(manifestReply->body));
    const auto archive =
        client.Get(std::string(Pelmo::Sandbox::kUpdateFeedFolder) + "/" + manifest.file.toStdString());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->status, 200) << "the archive the manifest names is there too";
    EXPECT_EQ(qint64(archive->body.size()), manifest.size);
    EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(archive->body), QCryptographicHash::Sha256),
              manifest.sha256);
    // The feed client's network managers go later; gone now, their idle connections do not hold
    // the sandbox's stop for its keep-alive time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SandboxPrinterPlaces, PrintersMoveToTheRunsAddressesOrNotAtAll) {
    auto data = Pelmo::Sandbox::SandboxData::demo();
    // Lists the addresses as a client would see them, by signing each account into its first
    // company and taking its printers in order. Every account must therefore have at least one
    // company.
    const auto addressesIn = [](const Pelmo::Sandbox::SandboxData& d) {
        std::vector<std::string> addresses;
        for (const auto& account : d.accounts) {
            const auto result = Pelmo::Sandbox::signInResult(account, account.companies.front(), false);
            for (const auto& printer : result["printers"])
                addresses.push_back(printer["printerIP"].get<std::string>());
        }
        return addresses;
    };
    // Three addresses over all accounts together; a placement has to supply exactly this number.
    const std::vector<std::string> demo = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    ASSERT_EQ(addressesIn(data), demo);

    const std::vector<std::vector<std::string>> refused = {
        {"127.0.0.4", "127.0.0.5"},
        {"127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"},
        {"127.0.0.4", "127.0.0.4", "127.0.0.5"},
        {"127.0.0.4", "127.0.0.5", "10.0.0.5"},
        {"127.0.0.4", "127.0.0.5", "::1"},
        {"127.0.0.4", "127.0.0.5", "localhost"},
        {"127.0.0.4", "127.0.0.5", "127.0.0.6:7789"},
        {"127.0.0.4", "127.0.0.5", ""},
    };
    for (const auto& addresses : refused) {
        EXPECT_FALSE(data.placePrinters(addresses)) << addresses.back();
        // A refused list must change nothing, even when its first two entries are acceptable. The
        // same data object serves all rows, so a partial change would also show in the rows after
        // it.
        EXPECT_EQ(addressesIn(data), demo);
    }

    const std::vector<std::string> run = {"127.0.0.7", "127.0.0.8", "127.1.2.3"};
    ASSERT_TRUE(data.placePrinters(run));
    EXPECT_EQ(addressesIn(data), run);
    EXPECT_EQ(Pelmo::Sandbox::signInResult(data.accounts[0], "甲公司", false)["printerIP"], "127.0.0.7")
        << "the top-level address follows the first printer";
}
