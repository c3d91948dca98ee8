#include "dmtp/codec/packages/WaitFileSection.h"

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
    frame_ = std::move(body);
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
