#pragma once

#include "SimRecord.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace pelmo::printersim {

// The record shared between the simulator's I/O thread, which writes it, and the test
// thread, which reads it and waits for it to reach a state.
class SimRecorder {
public:
    void Update(const std::function<void(SimRecord&)>& change);
    SimRecord Snapshot() const;
    void Clear();
    // True as soon as the predicate holds; false when it still does not after `limit`.
    bool WaitFor(const std::function<bool(const SimRecord&)>& predicate,
                 std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    SimRecord record_;
};

} // namespace pelmo::printersim
