#include "Services/ApiHttpClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>
#include <string>

namespace Pelmo::Services {

namespace {

struct ReplyDisposer {
    void operator()(QNetworkReply* reply) const {
        reply->disconnect();
        reply->deleteLater();
    }
};

// Errors of the connection itself (refused, closed, timed out, TLS, aborted...), as opposed
// to the HTTP status errors that Qt also reports but which still carry a body to parse.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

QNetworkAccessManager& ApiHttpClient::manager() {
    static QPointer<QNetworkAccessManager> instance;
    if (!instance) {
        instance = new QNetworkAccessManager(QCoreApplication::instance());
        instance->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    return *instance;
}

QCoro::Task<QByteArray> ApiHttpClient::send(ApiRequest request, QByteArray body,
                                            std::chrono::milliseconds timeout) {
    // Redirects stay on the service's origin so the token and the password never travel elsewhere.
    request.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkAccessManager& network = manager();
    std::unique_ptr<QNetworkReply, ReplyDisposer> reply(
        request.method == "GET" ? network.get(request.request) : network.post(request.request, body));

    bool timedOut = false;
    bool tooLarge = false;
    QNetworkReply* const raw = reply.get();
    // The one bound of the exchange, from sending to the last byte. Qt's transfer time-out is
    // left unset: it only measures inactivity, so with the same limit it adds nothing, and its
    // coarse timer gave up before the limit (as "Operation canceled"). Precise for the same
    // reason: Qt's default coarse timer may fire up to 5 % early.
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, &tooLarge](qint64 received, qint64) {
        if (received > MaxReplyBytes) {
            tooLarge = true;
            raw->abort();
        }
    });
    deadline.start(timeout);

    co_await raw;
    deadline.stop();

    if (tooLarge)
        throw ApiTransportError("the reply is larger than " + std::to_string(MaxReplyBytes) + " bytes");
    if (timedOut || raw->error() == QNetworkReply::TimeoutError)
        throw ApiTransportError("no complete reply within " + std::to_string(timeout.count()) + " ms");
    const bool hasStatus = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!hasStatus || isTransportError(raw->error()))
        throw ApiTransportError(raw->errorString().toStdString());
    co_return raw->readAll();
}

} // namespace Pelmo::Services
