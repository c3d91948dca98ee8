#pragma once

#include "dmtp/plugins/ClosingEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised when the connection is about to close.
class IDmtpClosingPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpClosing(std::shared_ptr<IDmtpActorObject> sender,
                                                ClosingEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
