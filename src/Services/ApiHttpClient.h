#pragma once

#include "Services/ApiRequest.h"

#include <QByteArray>

#include <QCoroTask>

#include <chrono>
#include <stdexcept>

class QNetworkAccessManager;

namespace Pelmo::Services {

// The transport failed: no connection, a name or TLS failure, the time-out, a reply cut off
// or larger than the client accepts. Its text never holds a header value or a body.
class ApiTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one HTTP client of the REST API: one QNetworkAccessManager for the process (so that
// connections are reused), living on the thread that first used it, the UI thread.
class ApiHttpClient {
public:
    static constexpr qint64 MaxReplyBytes = 16 * 1024 * 1024;

    static QNetworkAccessManager& manager();

    // Sends the request and yields the whole reply body, whatever the HTTP status: a reply
    // of any status whose body is an envelope counts. Throws ApiTransportError when no
    // complete reply arrived within `timeout`.
    static QCoro::Task<QByteArray> send(ApiRequest request, QByteArray body,
                                        std::chrono::milliseconds timeout);
};

} // namespace Pelmo::Services
