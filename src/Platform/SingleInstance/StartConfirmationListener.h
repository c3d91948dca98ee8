#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

namespace Pelmo::Platform {

// The old copy's end of an update's hand-over: while the new copy starts, the old one serves
// the instance pipe's path with this listener until the new copy writes the agreed line
// there (once its main window is up). Blocking, with no event loop: it is created, used and
// destroyed on one thread, which it holds while it waits.
class StartConfirmationListener {
public:
    static constexpr qsizetype kMaxLineBytes = 1024;

    explicit StartConfirmationListener(QString socketPath);
    ~StartConfirmationListener();
    StartConfirmationListener(const StartConfirmationListener&) = delete;
    StartConfirmationListener& operator=(const StartConfirmationListener&) = delete;

    // Takes the path with user-only access; fails (English reason in `error`) while another
    // server answers there.
    bool listen(QString* error = nullptr);

    // True once a connection's first line is `line`; false when `deadline` passes first.
    // Other connections (a later start's arguments) are read and dropped.
    bool waitFor(const QByteArray& line, std::chrono::steady_clock::time_point deadline);

private:
    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace Pelmo::Platform
