#pragma once

#include "dmtp/plugins/FileTransferringEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised before a file is pulled or pushed.
class IDmtpFileTransferringPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpFileTransferring(std::shared_ptr<IDmtpActorObject> sender,
                                                         FileTransferringEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
