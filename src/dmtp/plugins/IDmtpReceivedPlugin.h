#pragma once

#include "dmtp/plugins/DmtpMessageEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised for every received message that the actor did not consume.
class IDmtpReceivedPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpReceived(std::shared_ptr<IDmtpActorObject> sender,
                                                 DmtpMessageEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
