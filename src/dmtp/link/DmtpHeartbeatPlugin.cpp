/*
 * Numbers the handshakes of each live actor under a lock, so that a heartbeat loop can tell
 * whether a newer handshake has replaced it.
 */
#include "dmtp/link/DmtpHeartbeatPlugin.h"

#include "dmtp/actor/DmtpActor.h"

#include <algorithm>

namespace pelmo::dmtp {

std::uint64_t DmtpHeartbeatPlugin::NextHandshake(const std::shared_ptr<DmtpActor>& actor) {
    std::lock_guard guard(handshakesLock_);
    std::erase_if(handshakes_, [](const auto& entry) { return entry.first.expired(); });
    for (auto& [known, number] : handshakes_) {
        if (known.lock() == actor) {
            // A second handshake turns 1 into 2; the loop still carrying 1 then finds no match and
            // ends.
            return ++number;
        }
    }
    handshakes_.emplace_back(actor, 1);
    return 1;
}

bool DmtpHeartbeatPlugin::IsCurrentHandshake(const std::shared_ptr<DmtpActor>& actor,
                                             std::uint64_t handshake) const {
    std::lock_guard guard(handshakesLock_);
    return std::any_of(handshakes_.begin(), handshakes_.end(), [&](const auto& entry) {
        return entry.second == handshake && entry.first.lock() == actor;
    });
}

} // namespace pelmo::dmtp
