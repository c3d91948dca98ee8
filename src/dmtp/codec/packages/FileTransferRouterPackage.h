#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelmo::dmtp {

// The file-information request and answer of a pull or a push; Sign and Status travel in
// the router part.
class FileTransferRouterPackage : public WaitRouterPackage {
public:
    // Push only: leading sections the requester counts as already transferred.
    std::int32_t ContinuationIndex = 0;
    std::optional<std::string> Path;
    std::int32_t ResourceHandle = 0;
    std::int32_t FileSectionSize = 0;
    std::shared_ptr<RemoteFileInfo> FileInfo;
    std::shared_ptr<dmtp::Metadata> Metadata;

    bool IncludedRouter() const override { return true; }

    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
