/*
 * Keeps the settings that change during a run behind one mutex and hands them out as copies, so
 * callers work on a snapshot after the lock is released.
 */
#include "SimState.h"

namespace pelmo::printersim {

// `behaviour_` copies from the member because `options` is already moved from; this needs
// `options_` declared first.
SimState::SimState(PrinterSimOptions options)
    : options_(std::move(options)), behaviour_(options_.behaviour) {}

PrinterSimBehaviour SimState::Behaviour() const {
    std::lock_guard lock(mutex_);
    return behaviour_;
}

void SimState::SetBehaviour(PrinterSimBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = std::move(behaviour);
}

FrameHandler SimState::Handler(std::uint16_t flag) const {
    std::lock_guard lock(mutex_);
    const auto found = handlers_.find(flag);
    // The copy lets a handler replace itself through SetHandler while running, without deadlock.
    return found == handlers_.end() ? FrameHandler{} : found->second;
}

void SimState::SetHandler(std::uint16_t flag, FrameHandler handler) {
    std::lock_guard lock(mutex_);
    if (handler) {
        handlers_[flag] = std::move(handler);
    } else {
        handlers_.erase(flag);
    }
}

std::vector<SimStep> SimState::AfterHandshake() const {
    std::lock_guard lock(mutex_);
    return afterHandshake_;
}

void SimState::SetAfterHandshake(std::vector<SimStep> steps) {
    std::lock_guard lock(mutex_);
    afterHandshake_ = std::move(steps);
}

void SimState::Log(const std::string& line) const {
    // Needs no lock, as `options_` is const.
    if (options_.log) {
        options_.log(line);
    }
}

} // namespace pelmo::printersim
