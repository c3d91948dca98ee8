#include "dmtp/actor/DmtpActor.h"
#include "dmtp/link/DmtpHeartbeatPlugin.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>

namespace pelmo::dmtp {

namespace {

// The wait that puts the next look half a tick past the moment the link would have been
// quiet for a whole tick. Another loop that pings every tick (the application's link check)
// then always pinged half a tick before this one looks, so the two never ping together.
std::chrono::milliseconds MidwayWait(std::chrono::milliseconds tick,
                                     std::chrono::system_clock::duration quiet) {
    const auto since = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(quiet),
                                  std::chrono::milliseconds::zero(), tick);
    return tick + tick / 2 - since;
}

} // namespace

asio::awaitable<void> DmtpHeartbeatPlugin::OnDmtpHandshaked(std::shared_ptr<IDmtpActorObject> sender,
                                                            DmtpVerifyEventArgs& e) {
    if (sender) {
        if (const auto actor = sender->GetDmtpActor()) {
            const auto handshake = NextHandshake(actor);
            asio::co_spawn(Timing.Executor, RunLoop(shared_from_this(), sender, handshake), asio::detached);
        }
    }
    co_await e.InvokeNext();
}

asio::awaitable<void> DmtpHeartbeatPlugin::RunLoop(std::shared_ptr<DmtpHeartbeatPlugin> self,
                                                   std::weak_ptr<IDmtpActorObject> connection,
                                                   std::uint64_t handshake) {
    // The loop holds the connection weakly: a dropped connection ends it rather than being
    // kept alive and pinged by it.
    try {
        LoopState state;
        while (!self->DisposedValue() && co_await self->RunCycle(connection, handshake, state)) {
        }
    } catch (...) {
        // A failed cycle ends its loop; the heartbeat reports nothing but its close.
    }
}

asio::awaitable<bool> DmtpHeartbeatPlugin::RunCycle(const std::weak_ptr<IDmtpActorObject>& connection,
                                                    std::uint64_t handshake, LoopState& state) {
    const auto tick = Tick.load();
    co_await Timing.Sleep(state.wait.value_or(tick));
    state.wait.reset();
    const auto owner = connection.lock();
    const auto actor = owner ? owner->GetDmtpActor() : nullptr;
    if (!actor || !actor->Online() || !IsCurrentHandshake(actor, handshake)) {
        co_return false;
    }
    const auto quiet = Timing.UtcNow() - actor->LastActiveTime();
    if (quiet < tick) {
        // Waiting a plain tick again would let this loop drift, cycle by cycle, into the
        // moment when whoever made that traffic pings next; both would then ping together.
        state.wait = MidwayWait(tick, quiet);
        co_return true;
    }
    const auto pingsBefore = actor->PingsStarted();
    const bool answered = co_await actor->PingAsync(Timing.PingTimeout);
    if (actor->PingsStarted() - pingsBefore > 1) {
        // Someone else pinged while ours was out: both loops look at the same moment, so
        // this one moves off that moment.
        state.wait = MidwayWait(tick, Timing.UtcNow() - actor->LastActiveTime());
    }
    if (answered) {
        state.failCount = 0;
        co_return true;
    }
    if (++state.failCount > MaxFailCount.load()) {
        co_await actor->CloseAsync(std::string(CloseReason));
    }
    co_return true;
}

} // namespace pelmo::dmtp
