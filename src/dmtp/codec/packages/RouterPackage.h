#pragma once

#include "dmtp/codec/bytes/IPackage.h"

#include <optional>
#include <string>

namespace pelmo::dmtp {

// A record with a source and a target actor id in front of its body, so that a forwarding
// node can read the ids without knowing the body.
class RouterPackage : public IPackage {
public:
    std::optional<std::string> SourceId;
    std::optional<std::string> TargetId;

    // Both ids set and neither empty nor Unicode white space.
    bool Route() const;
    void SwitchId() { std::swap(SourceId, TargetId); }

    void Package(ByteBlock& block) const final;
    void Unpackage(ByteBlock& block) final;

    virtual void PackageRouter(ByteBlock& block) const;
    virtual void UnpackageRouter(ByteBlock& block);
    virtual void PackageBody(ByteBlock& block) const;
    virtual void UnpackageBody(ByteBlock& block);
};

} // namespace pelmo::dmtp
