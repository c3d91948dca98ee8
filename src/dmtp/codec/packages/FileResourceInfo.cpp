/*
 * Writes the handle and then the file description, and reads them back in that order without
 * touching the local section fields.
 */
#include "dmtp/codec/packages/FileResourceInfo.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void FileResourceInfo::Package(ByteBlock& block) const {
    block.WriteInt32(ResourceHandle);
    block.WritePackage(FileInfo.get());
}

void FileResourceInfo::Unpackage(ByteBlock& block) {
    ResourceHandle = block.ReadInt32();
    FileInfo = block.ReadPackage<RemoteFileInfo>();
}

} // namespace pelmo::dmtp
