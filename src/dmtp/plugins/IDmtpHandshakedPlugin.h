/*
 * Connects plugin objects to the chain that follows a completed handshake.
 */
#pragma once

#include "dmtp/plugins/DmtpVerifyEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised after the actor went online.
class IDmtpHandshakedPlugin : public virtual IPlugin {
public:
    // The sender may be null, because the cast before this call rejects only a wrong type.
    virtual asio::awaitable<void> OnDmtpHandshaked(std::shared_ptr<IDmtpActorObject> sender,
                                                   DmtpVerifyEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
