#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace Pelmo::Mvvm {

namespace detail {
// Runs `fn`, logging instead of throwing: it runs from the event loop, where nothing may escape.
void runPosted(const std::function<void()>& fn) noexcept;
} // namespace detail

// Runs `fn` later on the thread of `context` (the UI thread for every view model), from any
// thread. When `context` is destroyed before the call is delivered, the call is dropped with
// it. `context` must be alive when postToUi is called: a pool thread posts to a long-lived
// object (the application) and lets `fn` check a QPointer to the real target.
template <typename Fn> void postToUi(QObject* context, Fn&& fn) {
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context, [call = std::function<void()>(std::forward<Fn>(fn))] { detail::runPosted(call); },
        Qt::QueuedConnection);
}

} // namespace Pelmo::Mvvm
