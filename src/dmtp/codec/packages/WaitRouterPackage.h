#pragma once

#include "dmtp/codec/packages/IWaitResult.h"
#include "dmtp/codec/packages/MsgRouterPackage.h"

#include <cstdint>

namespace pelmo::dmtp {

// A routed request or answer that the wait handle pool correlates by Sign. Records whose
// IncludedRouter is true carry Sign and Status in the router part, others after Message.
class WaitRouterPackage : public MsgRouterPackage, public IWaitResult {
public:
    std::int32_t Sign = 0;
    std::uint8_t Status = 0;

    virtual bool IncludedRouter() const { return false; }

    std::int32_t GetSign() const override { return Sign; }
    void SetSign(std::int32_t sign) override { Sign = sign; }

    void PackageRouter(ByteBlock& block) const override;
    void UnpackageRouter(ByteBlock& block) override;
    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
