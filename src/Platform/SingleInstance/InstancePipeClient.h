#pragma once

#include <QString>

#include <chrono>

namespace Pelmo::Platform {

// The sending end of the instance pipe, used by a second start to hand its arguments to the
// running instance. Blocking: it needs no event loop, since the second start has none.
class InstancePipeClient {
public:
    enum class Delivery {
        NoListener,  // nothing accepted the connection within the connect time-out
        NotTaken,    // the running instance closed the connection without reading the line
        Unconfirmed, // written, but the running instance had not read it within the answer time-out
        Taken,       // the running instance read the line and closed the connection
    };

    explicit InstancePipeClient(QString socketPath,
                                std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(1000),
                                std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(2000));

    // Writes `text` and a line feed, UTF-8 without a byte-order mark, in one connection, then
    // waits for the running instance to close it. A server closes after reading its line, and
    // one over its connection limit closes without reading: the kernel reports that to the
    // writer as a reset, which tells the two apart without anything sent back.
    Delivery deliverLine(const QString& text) const;
    // The same, true when the line was taken or written without an answer yet.
    bool sendLine(const QString& text) const;

private:
    QString socketPath_;
    std::chrono::milliseconds connectTimeout_;
    std::chrono::milliseconds answerTimeout_;
};

} // namespace Pelmo::Platform
