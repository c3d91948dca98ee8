/*
 * Feeds queued coroutine jobs through a single drain loop, which enqueue starts when none is
 * running and which shares ownership of the state.
 */
#include "Mvvm/SerialTaskQueue.h"

#include "Logging/LogError.h"
#include "Mvvm/FireAndForget.h"

namespace Pelmo::Mvvm {

SerialTaskQueue::SerialTaskQueue(std::string name) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
}

void SerialTaskQueue::enqueue(Job job) {
    state_->jobs.push_back(std::move(job));
    if (state_->running)
        return;
    state_->running = true;
    fireAndForget(drain(state_), state_->name);
}

QCoro::Task<> SerialTaskQueue::drain(std::shared_ptr<State> state) {
    while (!state->jobs.empty()) {
        // Held in a local until the job finishes, because a coroutine lambda reads its captures
        // from the closure object.
        Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        try {
            co_await job();
        } catch (...) {
            Services::logError("Unobserved task exception");
        }
    }
    state->running = false;
}

} // namespace Pelmo::Mvvm
