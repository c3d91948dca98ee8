#pragma once

#include "dmtp/link/HeartbeatPlugin.h"
#include "dmtp/plugins/PluginInterfaces.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmo::dmtp {

class DmtpActor;

// Watches each connection after its handshake: one loop per handshake pings the peer
// whenever the link was quiet for a Tick, and closes the actor locally after too many
// failed pings in a row. Create it with std::make_shared (the loops hold the plugin).
class DmtpHeartbeatPlugin : public HeartbeatPlugin,
                            public IDmtpHandshakedPlugin,
                            public std::enable_shared_from_this<DmtpHeartbeatPlugin> {
public:
    static constexpr std::string_view CloseReason = "自动心跳失败次数达到最大，已断开连接。";

    asio::awaitable<void> OnDmtpHandshaked(std::shared_ptr<IDmtpActorObject> sender,
                                           DmtpVerifyEventArgs& e) override;

private:
    // Each handshake of an actor gets the next number; a loop whose number is no longer
    // the newest ends, so a close and a new handshake within one Tick never leave two loops
    // pinging the same link.
    std::uint64_t NextHandshake(const std::shared_ptr<DmtpActor>& actor);
    bool IsCurrentHandshake(const std::shared_ptr<DmtpActor>& actor, std::uint64_t handshake) const;

    // What one loop carries from cycle to cycle.
    struct LoopState {
        std::int32_t failCount = 0;
        // The next cycle's wait when it is not a Tick: see RunCycle.
        std::optional<std::chrono::milliseconds> wait;
    };

    static asio::awaitable<void> RunLoop(std::shared_ptr<DmtpHeartbeatPlugin> self,
                                         std::weak_ptr<IDmtpActorObject> connection, std::uint64_t handshake);
    asio::awaitable<bool> RunCycle(const std::weak_ptr<IDmtpActorObject>& connection, std::uint64_t handshake,
                                   LoopState& state);

    mutable std::mutex handshakesLock_;
    std::vector<std::pair<std::weak_ptr<DmtpActor>, std::uint64_t>> handshakes_;
};

} // namespace pelmo::dmtp
