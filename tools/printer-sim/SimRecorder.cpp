/*
 * Keeps one record under a mutex: Update changes it with the lock held and then wakes the waiting
 * threads, while Snapshot hands out a copy that later changes do not touch.
 */
#include "SimRecorder.h"

namespace pelmo::printersim {

void SimRecorder::Update(const std::function<void(SimRecord&)>& change) {
    {
        std::lock_guard lock(mutex_);
        change(record_);
    }
    changed_.notify_all();
}

SimRecord SimRecorder::Snapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void SimRecorder::Clear() {
    std::lock_guard lock(mutex_);
    // Connection numbers keep counting, so a cleared record still tells connections apart.
    const int connections = record_.connections;
    const int disconnects = record_.disconnects;
    record_ = SimRecord{};
    record_.connections = connections;
    record_.disconnects = disconnects;
}

// The predicate runs with the mutex held, so it must not call back into the recorder.
bool SimRecorder::WaitFor(const std::function<bool(const SimRecord&)>& predicate,
                          std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return predicate(record_); });
}

} // namespace pelmo::printersim
