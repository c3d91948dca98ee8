#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/ChannelDataType.h"
#include "dmtp/codec/packages/MsgRouterPackage.h"

#include <cstdint>
#include <memory>

namespace pelmo::dmtp {

// One block of a channel, or an order for it (Message carries the order's text). The record
// owns the block's bytes: they go back to the pool with it.
class ChannelPackage : public MsgRouterPackage {
public:
    // Room a writer reserves besides the block: ids, message and the fixed members.
    static constexpr std::int32_t WriteReserve = 1024;

    // Apply the order when it arrives, not only when a reader takes it.
    bool RunNow = false;
    std::uint8_t DataType = static_cast<std::uint8_t>(ChannelDataType::Data);
    std::int32_t ChannelId = 0;
    std::unique_ptr<ByteBlock> Data;

    ChannelDataType Type() const { return static_cast<ChannelDataType>(DataType); }
    // The bytes this record holds beyond its fixed members.
    std::int64_t PayloadSize() const;

    void PackageBody(ByteBlock& block) const override;
    void UnpackageBody(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
