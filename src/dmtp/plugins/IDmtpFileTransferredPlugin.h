/*
 * Declares the chain entry that sees a transfer together with its Result.
 */
#pragma once

#include "dmtp/plugins/FileTransferredEventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised when a file transfer has ended.
class IDmtpFileTransferredPlugin : public virtual IPlugin {
public:
    // A raise has to pass FileTransferredEventArgs; the base FileTransferringEventArgs would fail
    // the cast with PluginCastError.
    virtual asio::awaitable<void> OnDmtpFileTransferred(std::shared_ptr<IDmtpActorObject> sender,
                                                        FileTransferredEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
