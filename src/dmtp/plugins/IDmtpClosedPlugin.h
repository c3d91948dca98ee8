/*
 * Lets a plugin object join the chain that hands out ClosedEventArgs.
 */
#pragma once

#include "dmtp/plugins/ClosedEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised after the connection closed.
class IDmtpClosedPlugin : public virtual IPlugin {
public:
    // An override passes the event on with e.InvokeNext(); without that call the later entries do
    // not run.
    virtual asio::awaitable<void> OnDmtpClosed(std::shared_ptr<IDmtpActorObject> sender,
                                               ClosedEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
