#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Pelmo::Services {

// Runs blocking `work` (hashing, unpacking, waiting on another process) on Qt's global thread
// pool and resumes the awaiting task on its own thread with the result or the exception. The
// work must own what it uses: it runs to its end even when nobody awaits it any more.
template <typename Work> auto runInBackground(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

// Hands progress figures from the working thread to the application's thread, where `report`
// runs while `receiver` (an object of that thread) lives; later figures are dropped.
inline std::function<void(int)> progressTo(QObject* receiver, std::function<void(int)> report) {
    QObject* application = QCoreApplication::instance();
    if (!receiver || !report || !application)
        return {};
    return [application, receiver = QPointer<QObject>(receiver), report = std::move(report)](int percent) {
        // The application outlives every update step; the receiver is looked at on its thread.
        QMetaObject::invokeMethod(
            application,
            [receiver, report, percent] {
                if (receiver)
                    report(percent);
            },
            Qt::QueuedConnection);
    };
}

} // namespace Pelmo::Services
