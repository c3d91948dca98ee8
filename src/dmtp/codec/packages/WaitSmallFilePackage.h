#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::dmtp {

// A whole file in one message; Sign and Status travel in the router part.
class WaitSmallFilePackage : public WaitRouterPackage {
public:
    std::optional<std::string> Path;
    std::shared_ptr<dmtp::Metadata> Metadata;
    std::shared_ptr<RemoteFileInfo> FileInfo;
    // Only the first Len bytes are written, so Data may be a larger reused buffer; a read
    // fills Data with exactly the bytes that arrived and leaves Len at 0.
    std::optional<std::vector<std::uint8_t>> Data;
    std::int32_t Len = 0;

    bool IncludedRouter() const override { return true; }

    // Fails with ArgumentOutOfRange when Len is negative or beyond the end of Data.
    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
