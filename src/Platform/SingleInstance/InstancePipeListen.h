#pragma once

#include <QString>

class QLocalServer;

namespace Pelmo::Platform {

// Makes `server` listen at `socketPath`, the instance pipe's path, in its private folder. A
// socket file left by a process that is gone is removed first; one that a live server still
// answers on is left alone and refused, since the socket library would silently take the name
// over. False with `error` (when given) saying why.
bool listenOnInstancePipe(QLocalServer& server, const QString& socketPath, QString* error);

} // namespace Pelmo::Platform
