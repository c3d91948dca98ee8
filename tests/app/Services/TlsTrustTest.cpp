#include "app/LogCapture.h"
#include "app/Services/TestCertificateAuthority.h"
#include "app/Services/Update/UpdateTestSupport.h"

#include "Services/ApiHttpClient.h"
#include "Services/Update/WebFeedUpdateManager.h"
#include "ViewModels/SettingsViewViewModel.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

#include <map>
#include <memory>

using Pelmo::Services::ApiHttpClient;
using Pelmo::Services::ApiRequest;
using Pelmo::Services::ApiTransportError;
using Pelmo::Services::UpdateManager;
using Pelmo::Services::UpdateRestarter;
using Pelmo::Services::UpdateVersion;
using Pelmo::Services::WebFeedUpdateManager;
using Pelmo::ViewModels::SettingsViewViewModel;

namespace {

// Static files over HTTPS on 127.0.0.1, on the test's own event loop. One request per
// connection; the connection closes after the answer.
class TlsFileServer : public QObject {
public:
    // The configuration is set before listening, so that the first connection already gets the
    // certificate.
    explicit TlsFileServer(const TestCertificateAuthority& authority) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(authority.serverCertificate());
        configuration.setPrivateKey(authority.serverKey());
        // The server asks for no client certificate. This does not affect the client's check of
        // the server, which is what the tests are about.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &TlsFileServer::accept);
        // Port 0 lets the system choose a free one, which address() reads back.
        server_.listen(QHostAddress::LocalHost, 0);
    }

    void put(const QByteArray& path, const QByteArray& body) { files_[path] = body; }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()); }
    int answered() const { return answered_; }

private:
    void accept() {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // The socket is also the context object, so the connection disappears together with
            // it.
            connect(socket, &QIODevice::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            // Data that arrived before readyRead was connected would raise no further signal, and
            // the request would hang.
            if (socket->bytesAvailable() > 0)
                serve(socket);
        }
    }
    void serve(QTcpSocket* socket) {
        // A request may arrive in pieces, so what has come in is kept per socket until the blank
        // line that ends the headers.
        auto& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // Ends the life of "buffer", which refers into this map, so the request line is copied out
        // before. It also keeps a later socket at the same address from inheriting old bytes.
        buffers_.erase(socket);
        // The path is the second word of a line such as "GET /app-api/ping HTTP/1.1" and must
        // match a stored one exactly. An unknown path or a malformed line gets a 404 with an empty
        // body.
        const auto it = requestLine.size() >= 2 ? files_.find(requestLine[1]) : files_.end();
        const QByteArray body = it == files_.end() ? QByteArray() : it->second;
        const QByteArray status = it == files_.end() ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        ++answered_;
        // Sends what is still waiting to be written before it closes.
        socket->disconnectFromHost();
    }

    QSslServer server_;
    std::map<QByteArray, QByteArray> files_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    int answered_ = 0;
};

// Trusts the test's authority for as long as it lives: the test-only setting.
class TrustedAuthority {
public:
    // Adds to a copy of the current default, so the system's own authorities stay in place. It
    // must exist before the requests are made.
    explicit TrustedAuthority(const QSslCertificate& certificate)
        : saved_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration configuration = saved_;
        configuration.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TrustedAuthority() { QSslConfiguration::setDefaultConfiguration(saved_); }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    QSslConfiguration saved_;
};

class NoRestart final : public UpdateRestarter {
public:
    // Reports a successful restart without starting anything, so the update goes through to its
    // final step.
    bool restart(const QString&, const QStringList&) override { return ++calls, true; }
    int calls = 0;
};

// The REST client's reply, or none when its transport failed. Caught inside: QCoro::waitFor
// never returns from a task that throws.
QCoro::Task<std::optional<QByteArray>> restReply(ApiRequest request) {
    try {
        // Other exceptions are not turned into an empty result, so an unexpected kind of failure
        // is not mistaken for a refused certificate.
        co_return co_await ApiHttpClient::send(std::move(request), {}, std::chrono::seconds(10));
    } catch (const ApiTransportError&) {
    }
    co_return std::nullopt;
}

struct TlsOutcome {
    QString tip;
    bool exited = false;
    QString activeVersion;
    std::optional<QByteArray> restReply;
};

// Returns plain values, because the server, installation and view model end with this function.
// The view model is declared after what its callbacks refer to and so is destroyed before it.
TlsOutcome runAgainstTlsServer(bool trusted) {
    TestCertificateAuthority authority;
    TlsFileServer server(authority);
    UpdateSigningKey key;
    InstallRoot install;
    const auto release = FeedRelease::make(key, QStringLiteral("1.2.0"), FeedRelease::goodArchive());
    // The file names under the feed path are those the updater asks for. A 404 on one of them
    // would look like a failed update.
    server.put("/client/app/pelmo/linux/manifest.json", release.manifest);
    server.put("/client/app/pelmo/linux/manifest.json.sig", release.signature);
    server.put("/client/app/pelmo/linux/pelmo-linux.zip", release.archive);
    server.put("/app-api/ping", R"({"code":0})");

    // Left empty in the untrusted case, so that the two runs differ in nothing but the added
    // authority.
    std::optional<TrustedAuthority> trust;
    if (trusted)
        trust.emplace(authority.caCertificate());

    TlsOutcome outcome;
    auto restarter = std::make_shared<NoRestart>();
    SettingsViewViewModel::Dependencies dependencies;
    // Captures by reference, so it relies on the server, key and installation outliving the view
    // model.
    dependencies.updateManager = [&]() -> std::unique_ptr<UpdateManager> {
        WebFeedUpdateManager::Settings settings;
        settings.feed = QUrl(server.address() + QStringLiteral("/client/app/pelmo/linux"));
        settings.publicKey = key.publicKeyBase64();
        settings.executablePath = install.executable(QStringLiteral("1.0.0"));
        // Lower than the 1.2.0 on offer, so the feed counts as an update.
        settings.runningVersion = *UpdateVersion::parse(QStringLiteral("1.0.0"));
        settings.restarter = restarter;
        return std::make_unique<WebFeedUpdateManager>(std::move(settings));
    };
    // Records the request to exit instead of ending the test process.
    dependencies.exit = [&outcome](int) { outcome.exited = true; };
    SettingsViewViewModel viewModel(std::move(dependencies));
    // Runs the event loop until the command finishes, and the server answers from that same loop.
    QCoro::waitFor(viewModel.checkUpdates()->executeAsync());
    outcome.tip = viewModel.versionTip();
    outcome.activeVersion = install.activeVersion();

    ApiRequest request{"GET", QNetworkRequest(QUrl(server.address() + QStringLiteral("/app-api/ping")))};
    // Made while "trust" is still alive, so the REST call meets the same trust settings as the
    // update.
    outcome.restReply = QCoro::waitFor(restReply(std::move(request)));
    return outcome;
}

TEST(TlsTrust, UpdatesAndRestCallsSucceedOverTlsWhenTheAuthorityIsTrusted) {
    const TlsOutcome outcome = runAgainstTlsServer(true);
    EXPECT_EQ(outcome.tip, QStringLiteral("正在启动新版本...")) << "the last step before this copy ends";
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.activeVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(outcome.restReply, QByteArray(R"({"code":0})"));
}

TEST(TlsTrust, AnUntrustedCertificateFailsBothAndAppliesNothing) {
    // Set up before the run, so that it receives the error logged during the update.
    LogCapture log;
    const TlsOutcome outcome = runAgainstTlsServer(false);
    EXPECT_EQ(outcome.tip, QStringLiteral("抱歉，检查更新失败"));
    EXPECT_FALSE(outcome.exited);
    // The installed version stays active: a failed connection must leave the installation
    // unchanged.
    EXPECT_EQ(outcome.activeVersion, QStringLiteral("1.0.0"));
    // An empty reply means a transport error. An HTTP error page would not show that the
    // connection itself was refused.
    EXPECT_FALSE(outcome.restReply);
    EXPECT_TRUE(log.contains("[error] Failed to update app")) << log.text();
}

} // namespace
