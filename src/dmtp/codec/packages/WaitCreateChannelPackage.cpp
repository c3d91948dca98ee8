/*
 * Appends Random, ChannelId and then Metadata to the waiting record's body. Reading mirrors
 * writing step by step, because the fields are told apart only by their position.
 */
#include "dmtp/codec/packages/WaitCreateChannelPackage.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void WaitCreateChannelPackage::PackageBody(ByteBlock& block) const {
    WaitRouterPackage::PackageBody(block);
    block.WriteBoolean(Random);
    block.WriteInt32(ChannelId);
    block.WritePackage(Metadata.get());
}

void WaitCreateChannelPackage::UnpackageBody(ByteBlock& block) {
    WaitRouterPackage::UnpackageBody(block);
    Random = block.ReadBoolean();
    ChannelId = block.ReadInt32();
    Metadata = block.ReadPackage<dmtp::Metadata>();
}

} // namespace pelmo::dmtp
