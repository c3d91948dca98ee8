#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"

#include <memory>

namespace pelmo::dmtp {

// A section request or answer; Sign and Status travel after Message. The record owns the
// section's bytes: they go back to the pool with it, or earlier through Dispose.
class WaitFileSection : public WaitRouterPackage {
public:
    std::shared_ptr<dmtp::FileSection> FileSection;
    std::unique_ptr<ByteBlock> Value;

    void Dispose() { Value.reset(); }

    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
