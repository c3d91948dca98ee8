#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// A feature's claim on the protocol flags: ReserveProtocolSize flags from StartProtocol on.
// Not a plugin event: nothing is raised through it.
class IDmtpFeature {
public:
    virtual ~IDmtpFeature() = default;

    virtual std::uint16_t StartProtocol() const = 0;
    virtual void SetStartProtocol(std::uint16_t start) = 0;
    virtual std::int32_t ReserveProtocolSize() const = 0;
};

} // namespace pelmo::dmtp
