#pragma once

#include "dmtp/DmtpMessageEventArgs.h"
#include "dmtp/IDmtpActorObject.h"
#include "dmtp/IPlugin.h"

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
