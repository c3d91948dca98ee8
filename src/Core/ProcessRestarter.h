#pragma once

#include "Services/Update/UpdateRestarter.h"

#include <QProcessEnvironment>

#include <chrono>
#include <functional>
#include <optional>

namespace Pelmo {

// The restart of the first instance after an update. Hands over the single-instance lock to
// the new copy and serves the instance pipe's path only to hear the new copy confirm a
// healthy start (Services::UpdateConfirmation), within a bound. Without that confirmation the
// new copy is stopped, this process takes the lock and the pipe back and reports failure, so
// that the caller switches `active` back and goes on.
class ProcessRestarter final : public Services::UpdateRestarter {
public:
    static constexpr std::chrono::milliseconds kConfirmationTimeout{30000};

    // Starts the new copy detached with this environment; its process id, none on failure.
    using Starter = std::function<std::optional<qint64>(const QString& program, const QStringList& arguments,
                                                        const QProcessEnvironment& environment)>;

    struct Options {
        Starter start; // empty: QProcess::startDetached
        // Ends the silent copy `pid` started from `program`; empty: SIGKILL, when that process
        // still runs `program` (the id may have gone to another process meanwhile).
        std::function<void(qint64 pid, const QString& program)> stop;
        std::chrono::milliseconds confirmationTimeout = kConfirmationTimeout;
        QString pipePath; // empty: this user's instance pipe
    };

    ProcessRestarter();
    explicit ProcessRestarter(Options options);

    bool restart(const QString& program, const QStringList& arguments) override;
    QCoro::Task<bool> restartAsync(QString program, QStringList arguments) override;

private:
    struct Trial {
        bool started = false;
        bool confirmed = false;
    };

    // Blocking, on any one thread: listens, starts the new copy and waits for its word; a copy
    // that stays silent is stopped before this returns.
    static Trial runTrial(const Options& options, const QString& program, const QStringList& arguments);
    static bool conclude(const Trial& trial);

    Options options_;
};

} // namespace Pelmo
