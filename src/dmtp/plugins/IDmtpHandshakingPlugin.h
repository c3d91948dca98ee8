/*
 * Connects plugin objects to the chain that runs ahead of the handshake request.
 */
#pragma once

#include "dmtp/plugins/DmtpVerifyEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised before the handshake request leaves.
class IDmtpHandshakingPlugin : public virtual IPlugin {
public:
    // Once an override sets e.Handled, InvokeNext does nothing more and the raise answers true.
    virtual asio::awaitable<void> OnDmtpHandshaking(std::shared_ptr<IDmtpActorObject> sender,
                                                    DmtpVerifyEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
