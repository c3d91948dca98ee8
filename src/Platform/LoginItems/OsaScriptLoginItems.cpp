/*
 * Runs a request's script in a child process and reports how it ended. Adding and removing take
 * the same path, since the script itself carries the operation. run() sets up the start watcher,
 * starts the process, awaits the watcher and then awaits the finish, while its coroutine frame
 * owns the QProcess.
 */
#include "Platform/LoginItems/OsaScriptLoginItems.h"

#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroSignal>

#include <memory>
#include <utility>

namespace Pelmo::Platform {

namespace {

// Whether `process` starts: its start signal, its failure to start, or the bound, whichever
// comes first, heard from the event loop instead of blocking in waitForStarted. Made before
// start(), which may report a failure at once.
QCoro::Task<bool> startedOrFailed(QProcess& process) {
    struct Outcome {
        QPromise<bool> promise;
        bool settled = false;
    };
    // Shared because each signal handler holds its own copy of the lambda.
    auto outcome = std::make_shared<Outcome>();
    QFuture<bool> future = outcome->promise.future();
    outcome->promise.start();
    auto settle = [outcome](bool started) {
        // The first caller gets false from the exchange and settles; a later one, such as the
        // timer firing after a failed start, returns here, so the promise finishes once.
        if (std::exchange(outcome->settled, true))
            return;
        outcome->promise.addResult(started);
        outcome->promise.finish();
    };
    auto* bound = new QTimer(&process);
    bound->setSingleShot(true);
    QObject::connect(bound, &QTimer::timeout, &process, [settle] { settle(false); });
    QObject::connect(&process, &QProcess::started, &process, [settle, bound] {
        bound->stop();
        settle(true);
    });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [settle](QProcess::ProcessError error) {
        // A crash is also reported through this signal but follows a successful start, so it must
        // not count as a failed one.
        if (error == QProcess::FailedToStart)
            settle(false);
    });
    bound->start(OsaScriptLoginItems::kStartTimeout);
    co_return co_await future;
}

} // namespace

OsaScriptLoginItems::OsaScriptLoginItems(QString program, QString opener)
    : program_(std::move(program)), opener_(std::move(opener)) {}

QStringList OsaScriptLoginItems::arguments(const QString& script) {
    return {QStringLiteral("-e"), script};
}

QCoro::Task<LoginItemRun> OsaScriptLoginItems::add(LoginItemRequest request) {
    return run(program_, std::move(request.script));
}

QCoro::Task<LoginItemRun> OsaScriptLoginItems::remove(LoginItemRequest request) {
    return run(program_, std::move(request.script));
}

void OsaScriptLoginItems::openSettings() {
    QProcess::startDetached(opener_, {QString::fromLatin1(kSettingsPaneUrl)});
}

QCoro::Task<LoginItemRun> OsaScriptLoginItems::run(QString program, QString script) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments(script));
    process->setStandardInputFile(QProcess::nullDevice());
    LoginItemRun result;
    // A QCoro task runs at once up to its first suspension, so the handlers are connected before
    // start() is called.
    auto started = startedOrFailed(*process);
    process->start();
    result.started = co_await std::move(started);
    if (!result.started) {
        process->kill();
        co_return result;
    }
    // A short script can end before this coroutine resumes; finished would not be emitted again,
    // and awaiting it would hang.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardError = QString::fromUtf8(process->readAllStandardError());
    co_return result;
}

} // namespace Pelmo::Platform
