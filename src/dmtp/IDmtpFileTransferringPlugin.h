#pragma once

#include "dmtp/FileTransferringEventArgs.h"
#include "dmtp/IDmtpActorObject.h"
#include "dmtp/IPlugin.h"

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
