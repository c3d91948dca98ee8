#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace Pelmo::Platform {

class InstancePipeServer;

// Serves the instance pipe for the whole process once a WeChat sign-in has started it, and
// hands each non-empty line to whoever is attached: the sign-in dialog waiting for its
// callback. Only one server may hold the pipe, so there is one loop per process, and dialogs
// attach and detach instead of each running a server of their own; a closed dialog detaches,
// so a line never reaches it. When the pipe cannot be served the loop logs "Pipe error" and
// tries again after the retry delay, for as long as the process lives.
class InstancePipeLoop : public QObject {
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString& line)>;

    struct Options {
        QString socketPath;
        std::chrono::milliseconds retryDelay{1000};
        std::chrono::milliseconds idleTimeout{5000};
        // Whether this process may serve the pipe: only the holder of the single-instance lock,
        // whose second starts are the ones that forward to it.
        std::function<bool()> mayServe;
    };

    explicit InstancePipeLoop(Options options, QObject* parent = nullptr);
    ~InstancePipeLoop() override;

    // The process-wide loop on the per-user pipe path, made on first use and owned by the
    // application object; null without one.
    static InstancePipeLoop* instance();
    // The process-wide loop if it was made, without making it.
    static InstancePipeLoop* existing();

    // Starts serving; later calls do nothing.
    void start();
    bool isStarted() const { return started_; }
    bool isListening() const;
    // The server while one holds the pipe; a restart hands it over to the new copy.
    InstancePipeServer* server() const { return server_; }

    // Lines go to `handler`, called on this thread after the line's own handling has
    // returned, until `receiver` detaches or is destroyed. A later attach takes the place
    // of an earlier one.
    void attach(QObject* receiver, LineHandler handler);
    // Does nothing unless `receiver` is the one attached.
    void detach(QObject* receiver);

private:
    void tryListen();
    void deliver(const QString& line);

    Options options_;
    InstancePipeServer* server_ = nullptr;
    QTimer retry_;
    bool started_ = false;
    QPointer<QObject> receiver_;
    LineHandler handler_;
};

} // namespace Pelmo::Platform
