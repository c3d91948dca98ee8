#pragma once

#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"
#include "dmtp/plugins/PackageRouterEventArgs.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised when a message asks to be forwarded to another actor.
class IDmtpRoutingPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpRouting(std::shared_ptr<IDmtpActorObject> sender,
                                                PackageRouterEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
