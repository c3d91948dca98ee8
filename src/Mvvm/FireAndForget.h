#pragma once

#include <QCoroTask>

#include <string>

namespace Pelmo::Mvvm {

namespace detail {
template <typename T> QCoro::Task<> discardResult(QCoro::Task<T> task) {
    co_await std::move(task);
}
} // namespace detail

// Lets `task` run on without anybody awaiting it. A task nobody awaits would lose its
// exception silently; here it is logged as "Unobserved task exception" and goes no further.
void fireAndForget(QCoro::Task<> task, std::string name);

// The same for a task with a result, which is discarded.
template <typename T> void fireAndForget(QCoro::Task<T> task, std::string name) {
    fireAndForget(detail::discardResult(std::move(task)), std::move(name));
}

} // namespace Pelmo::Mvvm
