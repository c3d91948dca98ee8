/*
 * Appends the resource handle, Metadata and outcome to the waiting record's body and reads them
 * back in that order. Code travels as one byte, so result codes must fit in 0 to 255.
 */
#include "dmtp/codec/packages/WaitFinishedPackage.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void WaitFinishedPackage::PackageBody(ByteBlock& block) const {
    WaitRouterPackage::PackageBody(block);
    block.WriteInt32(ResourceHandle);
    block.WritePackage(Metadata.get());
    block.WriteByte(static_cast<std::uint8_t>(Code));
}

void WaitFinishedPackage::UnpackageBody(ByteBlock& block) {
    WaitRouterPackage::UnpackageBody(block);
    ResourceHandle = block.ReadInt32();
    Metadata = block.ReadPackage<dmtp::Metadata>();
    Code = static_cast<ResultCode>(block.ReadByte());
}

} // namespace pelmo::dmtp
