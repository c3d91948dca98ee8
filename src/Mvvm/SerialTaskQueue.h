#pragma once

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace Pelmo::Mvvm {

// Runs the jobs handed to it one after another, in the order they came, without anybody
// awaiting them: a job starts only when the one before it has finished. A job's exception is
// logged and the next job runs. The queue may be destroyed while a job runs; the jobs
// already queued still run.
class SerialTaskQueue {
public:
    using Job = std::function<QCoro::Task<>()>;

    explicit SerialTaskQueue(std::string name);

    void enqueue(Job job);

    // Whether a job runs or waits.
    bool isBusy() const { return state_->running; }

private:
    struct State {
        std::string name;
        std::deque<Job> jobs;
        bool running = false;
    };

    static QCoro::Task<> drain(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace Pelmo::Mvvm
