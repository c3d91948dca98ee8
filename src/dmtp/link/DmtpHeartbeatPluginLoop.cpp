#include "dmtp/actor/DmtpActor.h"
#include "dmtp/link/DmtpHeartbeatPlugin.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace pelmo::dmtp {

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
        std::int32_t failCount = 0;
        while (!self->DisposedValue() && co_await self->RunCycle(connection, handshake, failCount)) {
        }
    } catch (...) {
        // A failed cycle ends its loop; the heartbeat reports nothing but its close.
    }
}

asio::awaitable<bool> DmtpHeartbeatPlugin::RunCycle(const std::weak_ptr<IDmtpActorObject>& connection,
                                                    std::uint64_t handshake, std::int32_t& failCount) {
    const auto tick = Tick.load();
    co_await Timing.Sleep(tick);
    const auto owner = connection.lock();
    const auto actor = owner ? owner->GetDmtpActor() : nullptr;
    if (!actor || !actor->Online() || !IsCurrentHandshake(actor, handshake)) {
        co_return false;
    }
    if (Timing.UtcNow() - actor->LastActiveTime() < tick) {
        co_return true;
    }
    if (co_await actor->PingAsync(Timing.PingTimeout)) {
        failCount = 0;
        co_return true;
    }
    if (++failCount > MaxFailCount.load()) {
        co_await actor->CloseAsync(std::string(CloseReason));
    }
    co_return true;
}

} // namespace pelmo::dmtp
