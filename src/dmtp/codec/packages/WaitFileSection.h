#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pelmo::dmtp {

// A section request or answer; Sign and Status travel after Message. The record owns the
// section's bytes: they go back to the pool with it, or earlier through Dispose.
class WaitFileSection : public WaitRouterPackage {
public:
    std::shared_ptr<dmtp::FileSection> FileSection;
    std::unique_ptr<ByteBlock> Value;

    // The section's bytes: Value's, or those left inside the frame body that
    // UnpackageInPlace kept; nullopt when the record carries none.
    std::optional<std::span<const std::uint8_t>> Data() const;
    // Reads the record from a whole received frame body and keeps that body, so that a large
    // section is not copied out of it; Value stays null. A null body reads as an empty one.
    void UnpackageInPlace(std::unique_ptr<ByteBlock> body);
    void Dispose();

    // Where a record's section bytes lie inside the body that carries it.
    struct BytesPlace {
        std::int32_t Start = 0;
        std::int32_t Length = 0;
    };
    // Reads the record from the start of a body that may still be arriving, up to its
    // section's bytes, and answers where those lie. nullopt while the body does not hold that
    // much yet, and for a record without bytes or one that cannot be read. The body's
    // position is kept.
    std::optional<BytesPlace> UnpackageHead(ByteBlock& body);

    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;

private:
    std::unique_ptr<ByteBlock> frame_;
    std::optional<std::span<const std::uint8_t>> frameValue_;
};

} // namespace pelmo::dmtp
