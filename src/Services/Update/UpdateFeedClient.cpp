/*
 * Fetches feed files inside coroutines, either into memory or into a file. Both ways run alike:
 * the address is checked, a Transfer owns the manager and the reply, and signal handlers collect
 * bytes and set flags while the coroutine waits. checkReply() then turns the flags and the reply's
 * state into exceptions. The handlers write to the coroutine's locals by reference, so the reply
 * has to be disconnected when those locals go.
 */
#include "Services/Update/UpdateFeedClient.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <memory>
#include <stdexcept>
#include <string>

namespace Pelmo::Services {

namespace {

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// A reply and its manager may be the sender of the signal that resumed the coroutine: they
// go only once that delivery is over.
struct DeleteLater {
    void operator()(QObject* object) const {
        // The deletion happens later, from the event loop; without the disconnect a late signal
        // could reach a handler whose captured locals no longer exist.
        object->disconnect();
        object->deleteLater();
    }
};

struct Transfer {
    // Members are destroyed in reverse order, so the reply is scheduled for deletion ahead of the
    // manager that created it.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> network{new QNetworkAccessManager};
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
};

std::string nameOf(const QUrl& url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        .toString()
        .toStdString();
}

QNetworkRequest requestFor(const QUrl& url) {
    QNetworkRequest request(url);
    // Each redirect is looked at before it is followed (see followOnlyAllowedRedirects).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // The timeout counts time without progress, not the whole transfer: a slow download that keeps
    // moving may take longer than this.
    request.setTransferTimeout(int(UpdateFeedClient::kTransferTimeout.count()));
    return request;
}

// A redirect is followed only to an address the feed could have named itself, and never from
// https down to http; any other ends the transfer before a request goes there.
void followOnlyAllowedRedirects(QNetworkReply* reply, bool& refused) {
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &refused](const QUrl& target) {
        // The target may be relative, so it is resolved first and the checks see a full scheme and
        // host.
        const QUrl resolved = reply->url().resolved(target);
        // This matters for loopback: isAllowed() accepts http there, yet a redirect to it from
        // https is still refused.
        const bool lowered =
            reply->url().scheme() == QLatin1String("https") && resolved.scheme() != QLatin1String("https");
        if (!lowered && UpdateFeedClient::isAllowed(resolved)) {
            emit reply->redirectAllowed();
            return;
        }
        refused = true;
        reply->abort();
    });
}

void checkReply(QNetworkReply* reply, const QUrl& url, bool overLimit, bool redirectRefused) {
    // The flags are tested before the reply's own error, because abort() leaves a cancellation
    // error that would hide the real cause.
    if (redirectRefused)
        throw std::runtime_error("update feed redirected to a refused address: " + nameOf(url));
    if (overLimit)
        throw std::runtime_error("update feed file is larger than allowed: " + nameOf(url));
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("update feed request failed: " + nameOf(url) + ": " +
                                 reply->errorString().toStdString());
    if (!UpdateFeedClient::isAllowed(reply->url()))
        throw std::runtime_error("update feed redirected to a refused address: " + nameOf(url));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only 200 passes, so a partial answer (206) or an empty one (204) fails too; a missing status
    // reads as 0 and fails as well.
    if (status != 200)
        throw std::runtime_error("update feed answered " + std::to_string(status) + ": " + nameOf(url));
}

} // namespace

bool UpdateFeedClient::isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopback(url.host());
}

QCoro::Task<QByteArray> UpdateFeedClient::fetch(QUrl url, qint64 maxBytes) {
    if (!isAllowed(url))
        throw std::runtime_error("update feed address refused: " + nameOf(url));
    Transfer transfer;
    transfer.reply.reset(transfer.network->get(requestFor(url)));
    QNetworkReply* const reply = transfer.reply.get();
    QByteArray body;
    bool overLimit = false;
    bool redirectRefused = false;
    followOnlyAllowedRedirects(reply, redirectRefused);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, maxBytes, &body, &overLimit] {
        if (overLimit)
            return;
        body += reply->readAll();
        // With maxBytes 100 and two chunks of 60, the second makes 120 and aborts the transfer, so
        // an endless body cannot fill the memory.
        if (body.size() > maxBytes) {
            overLimit = true;
            reply->abort();
        }
    });
    co_await reply;
    // Takes what was still buffered when the wait ended. These bytes bypass the handler's limit
    // test, hence the second size comparison in the call below.
    if (!overLimit)
        body += reply->readAll();
    checkReply(reply, url, overLimit || body.size() > maxBytes, redirectRefused);
    co_return body;
}

QCoro::Task<> UpdateFeedClient::download(QUrl url, QString path, qint64 size) {
    if (!isAllowed(url))
        throw std::runtime_error("update feed address refused: " + nameOf(url));
    QFile file(path);
    // Opened before the request, so an unwritable path fails without network traffic. A later
    // failure leaves at `path` whatever was written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the update download: " + file.errorString().toStdString());
    Transfer transfer;
    transfer.reply.reset(transfer.network->get(requestFor(url)));
    QNetworkReply* const reply = transfer.reply.get();
    qint64 received = 0;
    bool overLimit = false;
    bool writeFailed = false;
    bool redirectRefused = false;
    followOnlyAllowedRedirects(reply, redirectRefused);
    const auto drain = [&] {
        if (overLimit || writeFailed)
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        // The chunk that crosses the limit is not written: with size 100, a first 60 bytes reach
        // the file and a second 60 only set the flag.
        if (received > size) {
            overLimit = true;
        } else if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
        }
        // drain() also runs once after the reply has finished, when there is nothing left to
        // abort.
        if ((overLimit || writeFailed) && reply->isRunning())
            reply->abort();
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, drain);
    co_await reply;
    drain();
    // Flushing here brings out a full disk while it can still be reported. It precedes
    // checkReply(), which would describe the abort after a failed write as a network error.
    if (writeFailed || !file.flush())
        throw std::runtime_error("cannot write the update download: " + file.errorString().toStdString());
    checkReply(reply, url, overLimit, redirectRefused);
    // Catches the short case, such as 99 bytes of 100, that the limit test lets through.
    if (received != size)
        throw std::runtime_error("update download has the wrong size: " + nameOf(url));
}

} // namespace Pelmo::Services
