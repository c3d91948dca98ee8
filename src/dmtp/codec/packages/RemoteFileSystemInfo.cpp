/*
 * Writes and reads the common part of a file description: three times, the attribute flags, then
 * two nullable names with Int length headers. Fields are told apart only by position, so both
 * methods must list them in the same order.
 */
#include "dmtp/codec/packages/RemoteFileSystemInfo.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void RemoteFileSystemInfo::Package(ByteBlock& block) const {
    block.WriteDateTime(LastWriteTime);
    block.WriteDateTime(LastAccessTime);
    block.WriteDateTime(CreationTime);
    block.WriteInt32(Attributes);
    block.WriteString(FullName, FixedHeaderType::Int);
    block.WriteString(Name, FixedHeaderType::Int);
}

void RemoteFileSystemInfo::Unpackage(ByteBlock& block) {
    LastWriteTime = block.ReadDateTime();
    LastAccessTime = block.ReadDateTime();
    CreationTime = block.ReadDateTime();
    Attributes = block.ReadInt32();
    FullName = block.ReadString(FixedHeaderType::Int);
    Name = block.ReadString(FixedHeaderType::Int);
}

} // namespace pelmo::dmtp
