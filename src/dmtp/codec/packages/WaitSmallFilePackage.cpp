/*
 * Carries a path, metadata, a file description and the file's bytes in one body, in that order.
 */
#include "dmtp/codec/packages/WaitSmallFilePackage.h"

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <span>

namespace pelmo::dmtp {

void WaitSmallFilePackage::PackageBody(ByteBlock& block) const {
    WaitRouterPackage::PackageBody(block);
    block.WriteString(Path, FixedHeaderType::Int);
    block.WritePackage(Metadata.get());
    block.WritePackage(FileInfo.get());
    // Without Data, Len is not looked at. Data that is present with Len 0 goes out as an empty
    // span instead of nullopt.
    if (!Data) {
        block.WriteBytesPackage(std::nullopt);
        return;
    }
    if (Len < 0) {
        throw ValueLessThanError("Len", Len, 0);
    }
    // With 10 bytes in Data, Len 10 passes and 11 throws. The negative test must come first,
    // because this cast would turn -1 into a huge size.
    if (static_cast<std::size_t>(Len) > Data->size()) {
        throw ValueMoreThanError("Len", Len, static_cast<long long>(Data->size()));
    }
    block.WriteBytesPackage(std::span<const std::uint8_t>(Data->data(), static_cast<std::size_t>(Len)));
}

void WaitSmallFilePackage::UnpackageBody(ByteBlock& block) {
    WaitRouterPackage::UnpackageBody(block);
    Path = block.ReadString(FixedHeaderType::Int);
    Metadata = block.ReadPackage<dmtp::Metadata>();
    FileInfo = block.ReadPackage<RemoteFileInfo>();
    Data = block.ReadBytesPackage();
    // Set Len again before sending a received record on.
    Len = 0;
}

} // namespace pelmo::dmtp
