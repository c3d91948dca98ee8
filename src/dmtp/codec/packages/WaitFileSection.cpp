#include "dmtp/codec/packages/WaitFileSection.h"

namespace pelmo::dmtp {

void WaitFileSection::PackageBody(ByteBlock& block) const {
    WaitRouterPackage::PackageBody(block);
    block.WritePackage(FileSection.get());
    block.WriteByteBlock(Value.get());
}

void WaitFileSection::UnpackageBody(ByteBlock& block) {
    WaitRouterPackage::UnpackageBody(block);
    FileSection = block.ReadPackage<dmtp::FileSection>();
    Value = block.ReadByteBlock();
}

} // namespace pelmo::dmtp
