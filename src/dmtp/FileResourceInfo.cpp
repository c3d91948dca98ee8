/*
 * Writes a handle and then its file info; both methods must keep the same field order to
 * understand each other.
 */
#include "dmtp/FileResourceInfo.h"

#include "dmtp/ByteBlock.h"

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
