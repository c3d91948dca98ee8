/*
 * Builds request addresses and guards what goes into request headers. The address half only trims
 * and joins strings, while the header half passes a name and value through small character tests
 * before anything reaches the QNetworkRequest. A failed test throws before the request is touched,
 * so it keeps the headers it had.
 */
#include "Services/ApiRequest.h"

#include <stdexcept>
#include <string>

namespace Pelmo::Services::ApiRequests {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The view excludes the literal's terminating NUL, so a NUL character is not found and is
    // refused.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isVisibleAscii(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// Unlike isVisibleAscii, this accepts an empty text and spaces; CR and LF lie below 0x20 and fail.
bool isPrintableAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

bool isValidAuthorization(const QString& value) {
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    if (space <= 0)
        return false;
    // "Bearer abc" splits at index 6 into "Bearer" and "abc". A second space stays in the
    // credential part and fails there.
    return isToken(value.left(space).toLatin1()) && isVisibleAscii(value.mid(space + 1));
}

} // namespace

QUrl join(const QString& baseUrl, const QString& endpoint) {
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    qsizetype start = 0;
    while (start < endpoint.size() && endpoint.at(start) == QLatin1Char('/'))
        ++start;
    return QUrl(base + QLatin1Char('/') + endpoint.mid(start), QUrl::StrictMode);
}

void addValidated(QNetworkRequest& request, const QByteArray& name, const QString& value) {
    if (!isToken(name))
        throw std::invalid_argument("invalid header name");
    const bool valid = name.compare("Authorization", Qt::CaseInsensitive) == 0 ? isValidAuthorization(value)
                                                                               : isPrintableAscii(value);
    if (!valid)
        throw std::invalid_argument("invalid value for header " + name.toStdString());
    // Lossless, because both value checks admit nothing beyond ASCII.
    request.setRawHeader(name, value.toLatin1());
}

} // namespace Pelmo::Services::ApiRequests
