#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/plugins/MsgPermitEventArgs.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"
#include "dmtp/codec/packages/TransferType.h"

#include <memory>
#include <optional>
#include <string>

namespace pelmo::dmtp {

// A transfer about to start. Plugins permit it and may set SavePath or ResourcePath; the
// responder reads them after the raise. Paths a transfer does not use stay empty.
class FileTransferringEventArgs : public MsgPermitEventArgs {
public:
    dmtp::TransferType TransferType = dmtp::TransferType::Push;
    std::shared_ptr<dmtp::Metadata> Metadata;
    std::optional<std::string> ResourcePath;
    std::optional<std::string> SavePath;
    std::shared_ptr<RemoteFileInfo> FileInfo;
};

} // namespace pelmo::dmtp
