/*
 * Adds one nullable text, Message, to the routed record: it is written after the base body and
 * read back in the same place with the same Ushort length header.
 */
#include "dmtp/codec/packages/MsgRouterPackage.h"

#include "dmtp/codec/bytes/ByteBlock.h"

namespace pelmo::dmtp {

void MsgRouterPackage::PackageBody(ByteBlock& block) const {
    RouterPackage::PackageBody(block);
    block.WriteString(Message ? std::optional<std::string_view>(*Message) : std::nullopt,
                      FixedHeaderType::Ushort);
}

void MsgRouterPackage::UnpackageBody(ByteBlock& block) {
    RouterPackage::UnpackageBody(block);
    Message = block.ReadString(FixedHeaderType::Ushort);
}

} // namespace pelmo::dmtp
