/*
 * Starts an updated copy of the program and reports whether it confirmed its start in time. Both
 * entry points keep one order: release the lock and the pipe, run the trial off the calling
 * thread, then conclude. The release comes first because the trial listens on the pipe's path and
 * the new copy needs the lock. A trial that throws leaves the default Trial, which counts as
 * unconfirmed, so conclude takes the instance back.
 */
#include "Core/ProcessRestarter.h"

#include "Core/Program.h"
#include "Logging/LogError.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/SingleInstanceLock.h"
#include "Platform/SingleInstance/StartConfirmationListener.h"
#include "Platform/SystemRandom.h"
#include "Services/BackgroundWork.h"
#include "Services/Update/UpdateConfirmation.h"

#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <spdlog/spdlog.h>

#include <memory>
#include <thread>

#include <signal.h>

namespace Pelmo {

namespace {

using Clock = std::chrono::steady_clock;

// A stopped copy lets go of the lock as it dies; the lock is taken back only after that.
constexpr std::chrono::milliseconds kLockReleaseWait{3000};
// At 20 ms apart, about 150 attempts at most fit into the 3,000 ms wait.
constexpr std::chrono::milliseconds kLockPoll{20};

// Goes through a QProcess object because the static startDetached has no parameter for the
// environment. The detached copy lives on when the object is destroyed.
std::optional<qint64> startDetached(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& environment) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

void killProcess(qint64 pid, const QString& program) {
    // The link resolves to an empty path once the process is gone, and to another program's path
    // if the id was reused; neither matches, so nothing is killed.
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    // kill() reads zero or a negative id as a process group, hence the test for a positive one.
    if (pid > 0 && !running.isEmpty() && running == QFileInfo(program).canonicalFilePath())
        ::kill(pid_t(pid), SIGKILL);
}

void waitUntilTheLockIsFree() {
    const auto giveUp = Clock::now() + kLockReleaseWait;
    while (Clock::now() < giveUp) {
        // Only a probe: the attempt is a temporary, so a lock it acquires is let go again when the
        // condition ends. An outcome of Failed also ends the wait, as only HeldElsewhere can
        // change by waiting.
        if (Platform::SingleInstanceLock::tryAcquire().outcome !=
            Platform::SingleInstanceLock::Outcome::HeldElsewhere)
            return;
        std::this_thread::sleep_for(kLockPoll);
    }
}

} // namespace

ProcessRestarter::ProcessRestarter() : ProcessRestarter(Options{}) {}

ProcessRestarter::ProcessRestarter(Options options) : options_(std::move(options)) {
    // Empty members are filled in once here, so runTrial can call start and stop without testing
    // them.
    if (!options_.start)
        options_.start = startDetached;
    if (!options_.stop)
        options_.stop = killProcess;
    if (options_.pipePath.isEmpty())
        options_.pipePath = Platform::InstancePipePath::current();
}

ProcessRestarter::Trial ProcessRestarter::runTrial(const Options& options, const QString& program,
                                                   const QStringList& arguments) {
    Trial trial;
    Platform::StartConfirmationListener listener(options.pipePath);
    QString error;
    // Listening begins before the copy is started, so even a very quick confirmation finds a
    // listener. If it fails, no copy is started.
    if (!listener.listen(&error)) {
        spdlog::error("Cannot wait for the updated program: {}", error.toStdString());
        return trial;
    }
    // 16 random bytes give 32 hex digits. The copy gets them through its environment and the
    // expected line is built from them, which ties the confirmation to this trial.
    const QByteArray value = Platform::SystemRandom::bytes(16).toHex();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(Services::UpdateConfirmation::kEnvironmentVariable),
                       QString::fromLatin1(value));
    const auto pid = options.start(program, arguments, environment);
    if (!pid) {
        spdlog::error("Failed to start the updated program");
        return trial;
    }
    trial.started = true;
    trial.confirmed = listener.waitFor(Services::UpdateConfirmation::lineFor(value),
                                       Clock::now() + options.confirmationTimeout);
    if (!trial.confirmed) {
        spdlog::error("The updated program did not confirm its start within {} ms",
                      options.confirmationTimeout.count());
        options.stop(*pid, program);
        // Must follow the stop and precede conclude, whose retake tries the lock just once.
        waitUntilTheLockIsFree();
    }
    return trial;
}

bool ProcessRestarter::conclude(const Trial& trial) {
    if (trial.confirmed)
        return true;
    // The result is not needed: the restart has failed either way, and a lock that was not
    // regained is logged there.
    Program::RetakeInstanceAfterFailedRestart();
    return false;
}

bool ProcessRestarter::restart(const QString& program, const QStringList& arguments) {
    Program::ReleaseInstanceForRestart();
    Trial trial;
    // On a thread of Qt's own: the pipe's sockets want an event dispatcher, and the start-up
    // that calls this has no application object yet.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // An exception leaving the thread's function would terminate the process.
        try {
            trial = runTrial(options_, program, arguments);
        } catch (...) {
            Services::logError("Failed to start the updated program");
        }
    }));
    worker->start();
    // Blocks until the trial is over, which keeps the captured references valid and lets trial be
    // read without a lock.
    worker->wait();
    return conclude(trial);
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments while
// it is suspended.
QCoro::Task<bool> ProcessRestarter::restartAsync(QString program, QStringList arguments) {
    Program::ReleaseInstanceForRestart();
    Trial trial;
    try {
        // Built apart from the await: g++ 12 mishandles a capturing lambda inside co_await.
        auto work = [options = options_, program, arguments] {
            // Works on a copy of options_, so the background thread never reaches into this
            // object.
            return runTrial(options, program, arguments);
        };
        auto waiting = Services::runInBackground(std::move(work));
        trial = co_await std::move(waiting);
    } catch (...) {
        Services::logError("Failed to start the updated program");
    }
    co_return conclude(trial);
}

} // namespace Pelmo
