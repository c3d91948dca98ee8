#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"
#include "dmtp/codec/texts/ResultCode.h"

#include <cstdint>
#include <memory>

namespace pelmo::dmtp {

// The requester's notice that a transfer has ended; Sign and Status travel after Message.
class WaitFinishedPackage : public WaitRouterPackage {
public:
    std::int32_t ResourceHandle = 0;
    std::shared_ptr<dmtp::Metadata> Metadata;
    // The requester's outcome; Canceled marks a cancelled transfer.
    ResultCode Code = ResultCode::Default;

    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
