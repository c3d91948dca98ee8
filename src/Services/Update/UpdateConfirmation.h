#pragma once

#include <QByteArray>
#include <QString>

namespace Pelmo::Services {

// The new copy's end of an update's hand-over. The old copy starts it with a one-time value in
// the environment and waits, for a bounded time, for that value to come back over the
// instance pipe; without it the old copy switches `active` back and stays. The new copy takes
// the value at start (so nothing it starts inherits it) and sends it once its main window is
// up, then clears the installation's unconfirmed mark.
class UpdateConfirmation {
public:
    static constexpr const char* kEnvironmentVariable = "PELMO_UPDATE_CONFIRMATION";

    // The line the old copy waits for.
    static QByteArray lineFor(const QByteArray& value);

    // Removes the value from this process's environment and keeps it; true when there was
    // one, i.e. this start is the one an update waits on.
    static bool takeFromEnvironment();
    static bool isAwaited();

    // Sends the kept value over the pipe at `pipePath` (default: this user's instance pipe)
    // and clears the unconfirmed mark of the installation `executablePath` runs from (default:
    // this program), when it names this release. Does nothing when no start is awaited; later
    // calls do nothing. Returns whether the line was written.
    static bool confirmHealthyStart(const QString& pipePath = {}, const QString& executablePath = {});
};

} // namespace Pelmo::Services
