#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

namespace Pelmo::Services {

// Fetches the update feed's files. Only https is spoken, and http to a loopback host (tests);
// each redirect is checked against that before it is followed, and may not go from https
// to http. Every transfer is bounded in bytes and in idle time; a
// failure throws std::runtime_error (English, naming the file but never a query).
class UpdateFeedClient {
public:
    static constexpr std::chrono::milliseconds kTransferTimeout{30000};

    // Whether `url` may be fetched at all.
    static bool isAllowed(const QUrl& url);

    // The whole body; fails past `maxBytes`.
    static QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes);
    // Streams the body into `path` (created or truncated); fails unless it is exactly
    // `size` bytes, stopping as soon as it grows past that.
    static QCoro::Task<> download(QUrl url, QString path, qint64 size);
};

} // namespace Pelmo::Services
