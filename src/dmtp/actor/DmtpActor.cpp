/*
 * Keeps the shared state of one connection's actor and takes it down again. One mutex guards the
 * identity, logger, hooks and registries, while the online and disposed flags and the activity
 * time are atomics that can be read without it. Going offline ends the connection's channels and
 * waits but leaves hooks and sub-actors in place. Disposal is final: adding a sub-actor or a body
 * reader afterwards throws.
 */
#include "dmtp/actor/DmtpActor.h"

#include "dmtp/codec/texts/DmtpLogText.h"

#include <spdlog/logger.h>

#include <vector>

namespace pelmo::dmtp {

DmtpActor::DmtpActor(bool allowRoute, asio::any_io_executor executor)
    : allowRoute_(allowRoute), executor_(std::move(executor)),
      clock_([] { return std::chrono::system_clock::now(); }) {
    lastActiveTime_.store(clock_().time_since_epoch().count());
}

DmtpActor::~DmtpActor() {
    Dispose();
}

std::optional<std::string> DmtpActor::Id() const {
    std::lock_guard guard(lock_);
    return id_;
}

void DmtpActor::SetId(std::optional<std::string> id) {
    std::lock_guard guard(lock_);
    id_ = std::move(id);
}

// The atomic holds raw clock ticks, so they are turned back with the same duration type that Touch
// stores.
std::chrono::system_clock::time_point DmtpActor::LastActiveTime() const {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(lastActiveTime_.load()));
}

void DmtpActor::Touch() {
    lastActiveTime_.store(clock_().time_since_epoch().count());
}

void DmtpActor::SetLogger(std::shared_ptr<spdlog::logger> logger) {
    std::lock_guard guard(lock_);
    logger_ = std::move(logger);
}

std::shared_ptr<spdlog::logger> DmtpActor::Logger() const {
    std::lock_guard guard(lock_);
    return logger_;
}

void DmtpActor::SetHooks(DmtpActorHooks hooks) {
    std::lock_guard guard(lock_);
    hooks_ = std::move(hooks);
}

// Returns a copy, so a caller can run a hook without holding the lock while another thread
// replaces the set.
DmtpActorHooks DmtpActor::Hooks() const {
    std::lock_guard guard(lock_);
    return hooks_;
}

// Logger() takes the lock, which is not recursive, so this must not be called with lock_ held.
void DmtpActor::LogDispatchError(std::uint16_t flag, const std::string& message) const {
    if (auto logger = Logger()) {
        logger->error("在protocol={}中发生错误。信息:{}", flag, DmtpLogText::Escape(message));
    }
}

bool DmtpActor::GoOffline() {
    std::lock_guard guard(lock_);
    // The peer's channels end with its connection, even one that never got online: the next
    // connection starts with an empty table.
    channels_->DisposeAll();
    // Test and change happen under one lock, so of several simultaneous closers just one gets
    // true.
    if (!online_.load()) {
        return false;
    }
    online_.store(false);
    waitHandlePool_.CancelAll();
    return true;
}

bool DmtpActor::AddSubActor(std::type_index type, std::shared_ptr<void> actor,
                            std::function<void()> dispose) {
    std::lock_guard guard(lock_);
    if (disposed_.load()) {
        throw ObjectDisposed("DmtpActor", this);
    }
    // A type that is already present keeps its first sub-actor, and the call returns false.
    return subActors_.try_emplace(type, SubActor{std::move(actor), std::move(dispose)}).second;
}

std::shared_ptr<void> DmtpActor::FindSubActor(std::type_index type) const {
    std::lock_guard guard(lock_);
    const auto found = subActors_.find(type);
    return found == subActors_.end() ? nullptr : found->second.Actor;
}

void DmtpActor::SetArrivingBodyReader(std::uint16_t flag, ArrivingBodyReader reader) {
    std::lock_guard guard(lock_);
    if (disposed_.load()) {
        throw ObjectDisposed("DmtpActor", this);
    }
    // Unlike a sub-actor, a later reader replaces the earlier one for the same flag.
    arrivingBodyReaders_.insert_or_assign(flag, std::move(reader));
}

void DmtpActor::Dispose() {
    std::unordered_map<std::type_index, SubActor> subActors;
    std::unordered_map<std::uint16_t, ArrivingBodyReader> arrivingBodyReaders;
    {
        std::lock_guard guard(lock_);
        // Lets one caller through. A concurrent second call returns here, possibly while the first
        // is still disposing sub-actors.
        if (disposed_.exchange(true)) {
            return;
        }
        online_.store(false);
        auto send = std::move(hooks_.TransportSendAsync);
        hooks_ = DmtpActorHooks{};
        // Frames already on their way may still leave; nothing else calls out any more.
        hooks_.TransportSendAsync = std::move(send);
        // Swapped into locals, so that the callbacks and what they hold are destroyed after the
        // lock is released.
        subActors.swap(subActors_);
        arrivingBodyReaders.swap(arrivingBodyReaders_);
        waitHandlePool_.CancelAll();
        waitHandlePool_.Dispose();
    }
    // Sub-actors are disposed outside the lock: they may call back into this actor.
    for (auto& [type, subActor] : subActors) {
        // One throwing sub-actor must not keep the others from being disposed, nor let an
        // exception leave the destructor, which would terminate the process.
        try {
            if (subActor.Dispose) {
                subActor.Dispose();
            }
        } catch (...) {
        }
    }
    handshakeGate_.Dispose();
    // Needs no lock: RequestCreateChannel has refused new channels since the disposed flag was set
    // under it.
    channels_->DisposeAll();
}

} // namespace pelmo::dmtp
