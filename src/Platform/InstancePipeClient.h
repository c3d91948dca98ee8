#pragma once

#include <QString>

#include <chrono>

namespace Pelmo::Platform {

// The sending end of the instance pipe, used by a second start to hand its arguments to the
// running instance. Blocking: it needs no event loop, since the second start has none.
class InstancePipeClient {
public:
    explicit InstancePipeClient(QString socketPath,
                                std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(1000));

    // Writes `text` and a line feed, UTF-8 without a byte-order mark, in one connection.
    // False when nothing listens within the time-out or the write fails.
    bool sendLine(const QString& text) const;

private:
    QString socketPath_;
    std::chrono::milliseconds connectTimeout_;
};

} // namespace Pelmo::Platform
