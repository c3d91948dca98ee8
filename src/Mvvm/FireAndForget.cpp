#include "Mvvm/FireAndForget.h"

#include "Logging/LogError.h"

#include <spdlog/spdlog.h>

namespace Pelmo::Mvvm {

namespace {

QCoro::Task<> observe(QCoro::Task<> task, std::string name) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        spdlog::debug("Task {} failed", name);
        Services::logError("Unobserved task exception", error);
    }
}

} // namespace

void fireAndForget(QCoro::Task<> task, std::string name) {
    // The wrapper's own Task is dropped at once; QCoro keeps a running coroutine alive until
    // it finishes, and the wrapper never throws.
    auto observed = observe(std::move(task), std::move(name));
}

} // namespace Pelmo::Mvvm
