/*
 * Places Sign and Status in one of two spots, chosen by IncludedRouter: after the ids in the
 * router part, or after Message in the body. The four methods test the same flag, so a record type
 * must give the same answer when writing and reading; otherwise the fields behind them would be
 * read from the wrong place.
 */
#include "dmtp/codec/packages/WaitRouterPackage.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void WaitRouterPackage::PackageRouter(ByteBlock& block) const {
    MsgRouterPackage::PackageRouter(block);
    if (IncludedRouter()) {
        block.WriteInt32(Sign);
        block.WriteByte(Status);
    }
}

void WaitRouterPackage::UnpackageRouter(ByteBlock& block) {
    MsgRouterPackage::UnpackageRouter(block);
    if (IncludedRouter()) {
        Sign = block.ReadInt32();
        Status = block.ReadByte();
    }
}

void WaitRouterPackage::PackageBody(ByteBlock& block) const {
    MsgRouterPackage::PackageBody(block);
    if (!IncludedRouter()) {
        block.WriteInt32(Sign);
        block.WriteByte(Status);
    }
}

void WaitRouterPackage::UnpackageBody(ByteBlock& block) {
    MsgRouterPackage::UnpackageBody(block);
    if (!IncludedRouter()) {
        Sign = block.ReadInt32();
        Status = block.ReadByte();
    }
}

} // namespace pelmo::dmtp
