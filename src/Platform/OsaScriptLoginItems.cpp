/*
 * Hands the request's script to a helper process and turns its end into a LoginItemRun. run()
 * waits in place for the start, up to kStartTimeout, then awaits the finish through the event loop
 * and collects exit code and error text.
 */
#include "Platform/OsaScriptLoginItems.h"

#include <QProcess>

#include <QCoroSignal>

#include <memory>

namespace Pelmo::Platform {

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

// The strings are taken by value because a coroutine keeps its parameters in its frame, where they
// survive suspension.
QCoro::Task<LoginItemRun> OsaScriptLoginItems::run(QString program, QString script) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments(script));
    // A helper that reads its input gets end of file at once.
    process->setStandardInputFile(QProcess::nullDevice());
    LoginItemRun result;
    // Starting is only the fork and exec, over at once; the run itself is awaited below.
    process->start();
    if (!process->waitForStarted(int(kStartTimeout.count())))
        co_return result;
    result.started = true;
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    // A crashed helper has no meaningful exit code, so it is reported as -1 and cannot pass for
    // success.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardError = QString::fromUtf8(process->readAllStandardError());
    co_return result;
}

} // namespace Pelmo::Platform
