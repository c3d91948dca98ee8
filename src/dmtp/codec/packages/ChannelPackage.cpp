/*
 * Writes and reads a channel record as its router members followed by the channel's own, matched
 * purely by position, so both methods must keep one order.
 */
#include "dmtp/codec/packages/ChannelPackage.h"

namespace pelmo::dmtp {

std::int64_t ChannelPackage::PayloadSize() const {
    // A missing part counts as 0: 100 data bytes with the message "stop" give 104.
    return (Data ? Data->Length() : 0) + static_cast<std::int64_t>(Message ? Message->size() : 0);
}

void ChannelPackage::PackageBody(ByteBlock& block) const {
    MsgRouterPackage::PackageBody(block);
    block.WriteBoolean(RunNow);
    block.WriteByte(DataType);
    block.WriteInt32(ChannelId);
    block.WriteByteBlock(Data.get());
}

void ChannelPackage::UnpackageBody(ByteBlock& block) {
    MsgRouterPackage::UnpackageBody(block);
    RunNow = block.ReadBoolean();
    DataType = block.ReadByte();
    ChannelId = block.ReadInt32();
    Data = block.ReadByteBlock();
}

} // namespace pelmo::dmtp
