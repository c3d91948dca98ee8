/*
 * Reads and writes a section record whose bytes sit either in a block of their own, Value, or
 * inside the received frame body. Data hides the difference, so PackageBody can write both kinds.
 * UnpackageInPlace keeps the frame and a view into it, UnpackageBody takes a separate block, and
 * UnpackageHead only locates the bytes.
 */
#include "dmtp/codec/packages/WaitFileSection.h"

#include <cstdint>
#include <exception>
#include <limits>

namespace pelmo::dmtp {

std::optional<std::span<const std::uint8_t>> WaitFileSection::Data() const {
    if (Value) {
        return Value->Memory();
    }
    return frameValue_;
}

void WaitFileSection::UnpackageInPlace(std::unique_ptr<ByteBlock> body) {
    Dispose();
    if (!body) {
        body = std::make_unique<ByteBlock>();
    }
    body->SetPosition(0);
    // The order of RouterPackage::Unpackage, with the bytes read as a view instead of a copy.
    UnpackageRouter(*body);
    WaitRouterPackage::UnpackageBody(*body);
    FileSection = body->ReadPackage<dmtp::FileSection>();
    frameValue_ = body->ReadByteBlockMemory();
    // The view points into the block's memory. Moving the unique_ptr hands over ownership without
    // moving the block, so the view stays valid while frame_ holds it.
    frame_ = std::move(body);
}

std::optional<WaitFileSection::BytesPlace> WaitFileSection::UnpackageHead(ByteBlock& body) {
    Dispose();
    const auto position = body.Position();
    std::optional<BytesPlace> place;
    try {
        body.SetPosition(0);
        UnpackageRouter(body);
        WaitRouterPackage::UnpackageBody(body);
        FileSection = body.ReadPackage<dmtp::FileSection>();
        // The encoding of ReadByteBlockMemory: the count plus one, 0 for no bytes.
        const auto encoded = body.ReadVarUInt32();
        // An encoded 6 means 5 bytes starting right after the prefix; 1 means an empty section,
        // which still yields a place with Length 0. The upper limit makes the cast to int32 fit.
        if (encoded > 0 &&
            encoded - 1 <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            place = BytesPlace{body.Position(), static_cast<std::int32_t>(encoded - 1)};
        }
    } catch (const std::exception&) {
        // Fields read before the failure keep their new values; only the place is withdrawn.
        place.reset();
    }
    body.SetPosition(position);
    return place;
}

void WaitFileSection::Dispose() {
    Value.reset();
    frameValue_.reset();
    frame_.reset();
}

void WaitFileSection::PackageBody(ByteBlock& block) const {
    WaitRouterPackage::PackageBody(block);
    block.WritePackage(FileSection.get());
    block.WriteByteBlockMemory(Data());
}

void WaitFileSection::UnpackageBody(ByteBlock& block) {
    WaitRouterPackage::UnpackageBody(block);
    FileSection = block.ReadPackage<dmtp::FileSection>();
    frameValue_.reset();
    frame_.reset();
    Value = block.ReadByteBlock();
}

} // namespace pelmo::dmtp
