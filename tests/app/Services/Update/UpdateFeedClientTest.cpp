/*
 * Runs the feed client's fetch and download against a real HTTP server on loopback and checks
 * which addresses, redirects and body sizes they accept. The fixture points the application-wide
 * proxy at a second loopback listener, so a request for another host appears as a count there.
 * Failures are read as exception text: failureOf runs a task to its end and returns its message,
 * which the tests search for the expected words.
 */
#include "app/Services/Update/UpdateTestSupport.h"

#include "Services/Update/UpdateFeedClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <QCoroTask>

#include <stdexcept>
#include <string>

using Pelmo::Services::UpdateFeedClient;

namespace {

// A feed on loopback, and every request meant for any other host caught before it leaves the
// machine: such requests go to a proxy on loopback (Qt never proxies loopback addresses), which
// counts them and hangs up.
class UpdateFeedClientTest : public ::testing::Test {
protected:
    // The trap has to listen before the proxy is built, because serverPort() is only known once a
    // port has been assigned.
    void SetUp() override {
        ASSERT_TRUE(trap_.listen(QHostAddress::LocalHost));
        QObject::connect(&trap_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop drains the queue
            // until it gives null. deleteLater keeps the socket alive until control is back in the
            // event loop.
            while (QTcpSocket* socket = trap_.nextPendingConnection()) {
                ++sentElsewhere_;
                socket->abort();
                socket->deleteLater();
            }
        });
        // The application proxy is shared by the whole process, so the old one is kept here and
        // TearDown puts it back for later tests.
        previousProxy_ = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), trap_.serverPort()));
    }
    void TearDown() override { QNetworkProxy::setApplicationProxy(previousProxy_); }

    // The counter only moves when the event loop delivers newConnection, so waiting events are
    // handled before it is read.
    int sentElsewhere() {
        QCoreApplication::processEvents();
        return sentElsewhere_;
    }
    QUrl feed(const char* path) const { return QUrl(server_.address() + QLatin1String(path)); }
    // An address that is not loopback; nothing listens there, the trap above catches it.
    static std::string outside(const char* path) { return std::string("http://10.0.0.5:7") + path; }

    // QCoro::waitFor never returns from a task that throws, so the error is caught in a task.
    template <typename T> static QCoro::Task<std::string> messageOf(QCoro::Task<T> task) {
        try {
            co_await std::move(task);
        } catch (const std::runtime_error& e) {
            co_return std::string(e.what());
        }
        // A task that succeeds gives a text holding none of the searched phrases, so a missing
        // refusal fails the test.
        co_return std::string("no failure");
    }
    template <typename T> static std::string failureOf(QCoro::Task<T> task) {
        return QCoro::waitFor(messageOf(std::move(task)));
    }

    FeedServer server_;
    QTcpServer trap_;
    int sentElsewhere_ = 0;
    QNetworkProxy previousProxy_;
    QTemporaryDir folder_;
};

TEST_F(UpdateFeedClientTest, FetchesOnlyHttpsAndLoopbackHttpAndSendsNothingElsewhere) {
    server_.put("/m", "manifest");
    EXPECT_EQ(QCoro::waitFor(UpdateFeedClient::fetch(feed("/m"), 100)), QByteArray("manifest"));

    // The port of the real feed goes into several refused addresses, so a request that got through
    // to loopback would reach server_ and raise its count.
    const QString port = QString::number(QUrl(server_.address()).port());
    for (const QString& refused :
         {QStringLiteral("http://10.0.0.5/m"), QStringLiteral("http://example.org:%1/m").arg(port),
          QStringLiteral("ftp://127.0.0.1:%1/m").arg(port),
          QStringLiteral("http://user@127.0.0.1:%1/m").arg(port), QStringLiteral("file:///etc/passwd"),
          QStringLiteral("http:///m")}) {
        EXPECT_NE(failureOf(UpdateFeedClient::fetch(QUrl(refused), 100)).find("address refused"),
                  std::string::npos)
            << refused.toStdString();
        EXPECT_NE(failureOf(UpdateFeedClient::download(QUrl(refused), folder_.filePath("d"), 8))
                      .find("address refused"),
                  std::string::npos)
            << refused.toStdString();
    }
    EXPECT_EQ(sentElsewhere(), 0);
    // The one request is the successful fetch at the top; the refused addresses, each tried with
    // fetch and download, added none.
    EXPECT_EQ(server_.requests(), 1);
}

TEST_F(UpdateFeedClientTest, ChecksEachRedirectBeforeFollowingIt) {
    server_.put("/real", "manifest");
    server_.redirect("/moved", server_.address().toStdString() + "/real");
    EXPECT_EQ(QCoro::waitFor(UpdateFeedClient::fetch(feed("/moved"), 100)), QByteArray("manifest"));

    server_.redirect("/away", outside("/real"));
    // The first hop of /twice stays on loopback and is allowed, the second leaves it. Checking
    // only the first redirect would let this one through.
    server_.redirect("/twice", server_.address().toStdString() + "/away");
    for (const char* path : {"/away", "/twice"}) {
        EXPECT_NE(failureOf(UpdateFeedClient::fetch(feed(path), 100)).find("redirected to a refused address"),
                  std::string::npos)
            << path;
        EXPECT_NE(failureOf(UpdateFeedClient::download(feed(path), folder_.filePath("d"), 8))
                      .find("redirected to a refused address"),
                  std::string::npos)
            << path;
    }
    EXPECT_EQ(sentElsewhere(), 0) << "a request followed the redirect off the machine";
}

TEST_F(UpdateFeedClientTest, StopsAtTheSizeCaps) {
    // The body is 204800 bytes. A fetch cap of 204799 refuses it and a cap of 204800 accepts it,
    // so the cap is inclusive.
    const QByteArray body(200 * 1024, 'z');
    server_.put("/archive", body);
    EXPECT_NE(
        failureOf(UpdateFeedClient::fetch(feed("/archive"), body.size() - 1)).find("larger than allowed"),
        std::string::npos);
    EXPECT_EQ(QCoro::waitFor(UpdateFeedClient::fetch(feed("/archive"), body.size())), body);

    const QString path = folder_.filePath("archive.part");
    // For download the last argument is the exact size expected, not just a cap: 1000 is passed by
    // the body, and 204801 is never reached and gives the other error.
    EXPECT_NE(failureOf(UpdateFeedClient::download(feed("/archive"), path, 1000)).find("larger than allowed"),
              std::string::npos);
    // QFileInfo gives size 0 for a file that does not exist, so this holds whether the partial
    // file is kept or removed.
    EXPECT_LE(QFileInfo(path).size(), 1000) << "written past the announced size";
    EXPECT_NE(
        failureOf(UpdateFeedClient::download(feed("/archive"), path, body.size() + 1)).find("wrong size"),
        std::string::npos);
    // The same path has been through two failed downloads, so the comparison below also shows that
    // no leftover bytes end up in the result.
    QCoro::waitFor(UpdateFeedClient::download(feed("/archive"), path, body.size()));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), body);
}

} // namespace
