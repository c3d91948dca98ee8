/*
 * Adds the file-transfer members behind the router part, which the base class writes and reads
 * first. Both methods follow one order and must be changed together.
 */
#include "dmtp/codec/packages/FileTransferRouterPackage.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void FileTransferRouterPackage::PackageBody(ByteBlock& block) const {
    WaitRouterPackage::PackageBody(block);
    block.WriteInt32(ContinuationIndex);
    block.WriteString(Path, FixedHeaderType::Int);
    block.WriteInt32(ResourceHandle);
    block.WriteInt32(FileSectionSize);
    block.WritePackage(FileInfo.get());
    block.WritePackage(Metadata.get());
}

void FileTransferRouterPackage::UnpackageBody(ByteBlock& block) {
    WaitRouterPackage::UnpackageBody(block);
    ContinuationIndex = block.ReadInt32();
    Path = block.ReadString(FixedHeaderType::Int);
    ResourceHandle = block.ReadInt32();
    FileSectionSize = block.ReadInt32();
    FileInfo = block.ReadPackage<RemoteFileInfo>();
    // The qualifier is needed because the member Metadata hides the type of that name inside this
    // class.
    Metadata = block.ReadPackage<dmtp::Metadata>();
}

} // namespace pelmo::dmtp
