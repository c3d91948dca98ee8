#pragma once

#include "dmtp/codec/packages/RouterPackage.h"

namespace pelmo::dmtp {

class MsgRouterPackage : public RouterPackage {
public:
    // Free text; responders put the reason of a refusal or failure here.
    std::optional<std::string> Message;

    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
