#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"

#include <cstdint>
#include <memory>

namespace pelmo::dmtp {

// A peer's request to open a channel, and its answer; Sign and Status travel after Message.
// In the answer ChannelId is the id actually used.
class WaitCreateChannelPackage : public WaitRouterPackage {
public:
    // The responder may pick another id when the requested one is taken.
    bool Random = false;
    std::int32_t ChannelId = 0;
    std::shared_ptr<dmtp::Metadata> Metadata;

    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
