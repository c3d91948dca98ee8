/*
 * Gives plugin objects an entry in the chain that carries CreateChannelEventArgs.
 */
#pragma once

#include "dmtp/plugins/CreateChannelEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised after the peer created a channel.
class IDmtpCreatedChannelPlugin : public virtual IPlugin {
public:
    // The arguments stay the raiser's, so an override must not keep a reference to e beyond its
    // own completion.
    virtual asio::awaitable<void> OnDmtpCreatedChannel(std::shared_ptr<IDmtpActorObject> sender,
                                                       CreateChannelEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
