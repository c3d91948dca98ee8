#pragma once

namespace pelmo::dmtp {

class ByteBlock;

// A record that writes itself into a byte block at its Position and reads itself back,
// leaving Position after it. Readers of nested packages create an empty object of the
// expected type, so every package is default-constructible.
class IPackage {
public:
    virtual ~IPackage() = default;
    virtual void Package(ByteBlock& block) const = 0;
    virtual void Unpackage(ByteBlock& block) = 0;
};

} // namespace pelmo::dmtp
