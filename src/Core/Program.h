#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QApplication;

namespace Pelmo::Platform {
class InstancePipeServer;
}

namespace Pelmo {

// The process entry. The first instance of a user takes the single-instance lock and runs the
// desktop application until it ends; any later start hands its arguments to the running
// instance over the instance pipe and ends with exit code 0.
class Program {
public:
    // `argc` is kept by reference by the application object and must outlive this call's
    // use of it, as main's own does.
    static int Main(int& argc, char** argv);

    // The application object with this program's fonts and diagnostics set up.
    static std::unique_ptr<QApplication> BuildUiApp(int& argc, char** argv);

    // Writes `text` and a line feed to the instance pipe within a 1,000 ms connect time-out.
    // True when written; false when nothing listens (then nothing is logged) or when the
    // running instance closed the connection without taking the line (logged as a warning).
    static bool SendUrlToRunningInstance(const QString& text);
    static bool SendUrlToRunningInstance(const QString& text, const QString& socketPath,
                                         std::chrono::milliseconds connectTimeout);

    // The pipe server of this instance, if one listens; stopped while an update restarts
    // the program. The caller keeps it alive or clears it first.
    static void SetInstancePipeServer(Platform::InstancePipeServer* server);

    // An update's restart: the new copy must find neither the lock nor the pipe, or it would
    // forward to this process and end, leaving nobody running. Release before starting it;
    // retake when starting it failed (false when the lock went to someone else meanwhile).
    static void ReleaseInstanceForRestart();
    static bool RetakeInstanceAfterFailedRestart();
};

} // namespace Pelmo
