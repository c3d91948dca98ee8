/*
 * Turns a path into a listening local server: the folder is made private first, then a file
 * already at the path is probed, and only then is the name bound. The probe chooses between
 * refusing and removing, so it must run before the removal.
 */
#include "Platform/SingleInstance/InstancePipeListen.h"

#include "Platform/SingleInstance/SingleInstanceDirectory.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace Pelmo::Platform {

namespace {

constexpr int kLiveProbeTimeoutMs = 200;

bool somebodyAnswers(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool answered = probe.waitForConnected(kLiveProbeTimeoutMs);
    probe.abort();
    return answered;
}

} // namespace

bool listenOnInstancePipe(QLocalServer& server, const QString& socketPath, QString* error) {
    if (!SingleInstanceDirectory::ensure(QFileInfo(socketPath).absolutePath(), error))
        return false;
    if (QFileInfo::exists(socketPath)) {
        if (somebodyAnswers(socketPath)) {
            if (error)
                *error = QStringLiteral("another server holds the instance pipe");
            return false;
        }
        // Reached only when nobody accepted a connection within 200 ms, so the file is taken for a
        // dead server's leftover.
        QLocalServer::removeServer(socketPath);
    }
    if (server.listen(socketPath))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on the instance pipe: %1").arg(server.errorString());
    return false;
}

} // namespace Pelmo::Platform
