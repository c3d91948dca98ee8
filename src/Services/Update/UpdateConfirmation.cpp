#include "Services/Update/UpdateConfirmation.h"

#include "Platform/InstallLayout.h"
#include "Platform/SingleInstance/InstancePipeClient.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Services/Update/UnconfirmedRelease.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <utility>

namespace Pelmo::Services {

namespace {

constexpr qsizetype kMaxValueBytes = 128;

// Set once at start, on the main thread, before any other thread exists.
QByteArray& awaitedValue() {
    static QByteArray value;
    return value;
}

} // namespace

QByteArray UpdateConfirmation::lineFor(const QByteArray& value) {
    return QByteArrayLiteral("pelmo-update-started ") + value;
}

bool UpdateConfirmation::takeFromEnvironment() {
    const QByteArray value = qgetenv(kEnvironmentVariable);
    qunsetenv(kEnvironmentVariable);
    if (value.isEmpty() || value.size() > kMaxValueBytes)
        return false;
    awaitedValue() = value;
    return true;
}

bool UpdateConfirmation::isAwaited() {
    return !awaitedValue().isEmpty();
}

bool UpdateConfirmation::confirmHealthyStart(const QString& pipePath, const QString& executablePath) {
    if (!isAwaited())
        return false;
    const QByteArray value = std::exchange(awaitedValue(), QByteArray());

    // Healthy whatever the previous copy hears: one that is gone cannot roll back, and the next
    // start must not do it in its place. The mark goes first, so that the confirmation and its
    // log line come only once nothing is left to roll back.
    const QString executable = executablePath.isEmpty() && QCoreApplication::instance()
                                   ? QCoreApplication::applicationFilePath()
                                   : executablePath;
    if (const auto layout = Platform::InstallLayout::locate(executable)) {
        const auto mark = UnconfirmedRelease::find(*layout);
        if (mark && mark->candidate == QFileInfo(executable).dir().dirName())
            UnconfirmedRelease::clear(*layout);
    }

    const QString pipe = pipePath.isEmpty() ? Platform::InstancePipePath::current() : pipePath;
    const bool sent = Platform::InstancePipeClient(pipe).sendLine(QString::fromLatin1(lineFor(value)));
    if (sent)
        spdlog::info("Updated program confirmed its start");
    else
        spdlog::warn("Updated program could not confirm its start: the previous copy is gone");
    return sent;
}

} // namespace Pelmo::Services
