/*
 * Packs a section's five values by position, status byte first; the two methods must change
 * together, or the values after the change would be misread.
 */
#include "dmtp/codec/packages/FileSection.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void FileSection::Package(ByteBlock& block) const {
    block.WriteByte(Status);
    block.WriteInt32(ResourceHandle);
    block.WriteInt64(Offset);
    block.WriteInt32(Length);
    block.WriteInt32(Index);
}

void FileSection::Unpackage(ByteBlock& block) {
    Status = block.ReadByte();
    ResourceHandle = block.ReadInt32();
    Offset = block.ReadInt64();
    Length = block.ReadInt32();
    Index = block.ReadInt32();
}

} // namespace pelmo::dmtp
