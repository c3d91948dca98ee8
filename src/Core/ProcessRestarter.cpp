#include "Core/ProcessRestarter.h"

#include "Core/Program.h"

#include <QProcess>

#include <spdlog/spdlog.h>

namespace Pelmo {

ProcessRestarter::ProcessRestarter(Starter start)
    : start_(start ? std::move(start) : [](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments);
      }) {}

bool ProcessRestarter::restart(const QString& program, const QStringList& arguments) {
    Program::ReleaseInstanceForRestart();
    if (start_(program, arguments))
        return true;
    spdlog::error("Failed to start the updated program");
    Program::RetakeInstanceAfterFailedRestart();
    return false;
}

} // namespace Pelmo
