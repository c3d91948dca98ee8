#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <utility>
#include <vector>

namespace Pelmo::Services {

// One request of the REST client before it is sent: the HTTP method travels beside the
// QNetworkRequest, which has none of its own.
struct ApiRequest {
    QByteArray method;
    QNetworkRequest request;
};

using ApiHeaders = std::vector<std::pair<QByteArray, QString>>;

namespace ApiRequests {

// base + "/" + endpoint without its leading "/" characters (trailing ones stay). A trailing
// "/" of the base is dropped first, so the joint always has exactly one.
QUrl join(const QString& baseUrl, const QString& endpoint);

// Adds a header after checking it cannot change the request's framing: the name must be an
// HTTP token and the value printable ASCII; an Authorization value must be a scheme, one
// space and a credential of visible ASCII (0x21-0x7E). Throws std::invalid_argument
// otherwise, naming the header but never quoting its value.
void addValidated(QNetworkRequest& request, const QByteArray& name, const QString& value);

} // namespace ApiRequests

} // namespace Pelmo::Services
