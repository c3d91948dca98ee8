/*
 * Runs the process's pipe server and passes its lines to the one attached receiver. start() asks
 * mayServe once and then calls tryListen(), which builds a server; a failure arms a one-shot timer
 * that calls tryListen() again. Received lines go through deliver(), which drops them while nobody
 * is attached and otherwise queues the handler on the receiver.
 */
#include "Platform/SingleInstance/InstancePipeLoop.h"

#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/InstancePipeServer.h"
#include "Platform/SingleInstance/SingleInstanceLock.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <exception>
#include <memory>

namespace Pelmo::Platform {

InstancePipeLoop::InstancePipeLoop(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    retry_.setSingleShot(true);
    retry_.setInterval(options_.retryDelay);
    connect(&retry_, &QTimer::timeout, this, &InstancePipeLoop::tryListen);
}

InstancePipeLoop::~InstancePipeLoop() = default;

namespace {

// A QPointer turns null when the application object deletes the loop, so callers get null instead
// of a dangling pointer.
QPointer<InstancePipeLoop>& processLoop() {
    static QPointer<InstancePipeLoop> loop;
    return loop;
}

} // namespace

InstancePipeLoop* InstancePipeLoop::existing() {
    return processLoop();
}

InstancePipeLoop* InstancePipeLoop::instance() {
    auto& loop = processLoop();
    QCoreApplication* application = QCoreApplication::instance();
    if (!loop && application) {
        loop = new InstancePipeLoop({.socketPath = InstancePipePath::current(),
                                     .mayServe = [] { return SingleInstanceLock::isHeldByThisProcess(); }},
                                    application);
    }
    return loop;
}

void InstancePipeLoop::start() {
    if (started_)
        return;
    // Set before the permission check, so a refusal is final: later calls return above without
    // asking mayServe again.
    started_ = true;
    if (options_.mayServe && !options_.mayServe()) {
        spdlog::warn("Not serving the instance pipe: this process does not hold the single-instance lock");
        return;
    }
    tryListen();
}

bool InstancePipeLoop::isListening() const {
    return server_ && server_->isListening();
}

// The reason goes on the line after the message, where the log puts an error's details.
void InstancePipeLoop::tryListen() {
    QString error;
    try {
        // Held locally until listen() succeeds, so a failed attempt destroys its server before the
        // retry builds another.
        auto server = std::make_unique<InstancePipeServer>(options_.socketPath);
        server->setIdleTimeout(options_.idleTimeout);
        if (!server->listen(&error)) {
            spdlog::error("Pipe error\n{}", error.toStdString());
            retry_.start();
            return;
        }
        spdlog::info("create TirsaPelmo_Instance_Pipe server");
        // Ownership passes from the unique_ptr to the Qt parent set on the next line; server_
        // itself owns nothing.
        server_ = server.release();
        server_->setParent(this);
        connect(server_, &InstancePipeServer::connectionAccepted, this,
                [] { spdlog::info("wait for connection to TirsaPelmo_Instance_Pipe"); });
        connect(server_, &InstancePipeServer::lineReceived, this, &InstancePipeLoop::deliver);
    } catch (const std::exception& e) {
        spdlog::error("Pipe error\n{}", e.what());
        retry_.start();
    }
}

void InstancePipeLoop::attach(QObject* receiver, LineHandler handler) {
    receiver_ = receiver;
    // A null receiver also drops the handler, together with whatever its captures keep alive.
    handler_ = receiver ? std::move(handler) : LineHandler();
}

void InstancePipeLoop::detach(QObject* receiver) {
    // A receiver that was already replaced by a later attach() must not cut off its successor when
    // it detaches.
    if (receiver_ != receiver)
        return;
    receiver_ = nullptr;
    handler_ = {};
}

void InstancePipeLoop::deliver(const QString& line) {
    // A second start without arguments sends only a line end.
    if (line.isEmpty() || !receiver_ || !handler_)
        return;
    // Queued on the receiver: the connection's own handling finishes first, and a receiver
    // destroyed in between drops the call.
    QMetaObject::invokeMethod(
        receiver_.data(),
        [handler = handler_, line] {
            // The handler runs from the event loop, and Qt does not support exceptions passing
            // through it, so they end here as a log entry.
            try {
                handler(line);
            } catch (const std::exception& e) {
                spdlog::error("Pipe error\n{}", e.what());
            } catch (...) {
                spdlog::error("Pipe error");
            }
        },
        Qt::QueuedConnection);
}

} // namespace Pelmo::Platform
