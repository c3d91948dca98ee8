/*
 * Hands out one shared const converter for each byte order and holds the throwing checks that the
 * header's templates run before they touch any bytes.
 */
#include "dmtp/codec/bytes/EndianBitConverter.h"

#include "dmtp/codec/texts/DmtpErrors.h"

namespace pelmo::dmtp {

const EndianBitConverter& EndianBitConverter::GetBitConverter(EndianType type) {
    static const EndianBitConverter little(EndianType::Little);
    static const EndianBitConverter big(EndianType::Big);
    static const EndianBitConverter littleSwap(EndianType::LittleSwap);
    static const EndianBitConverter bigSwap(EndianType::BigSwap);
    switch (type) {
    case EndianType::Little:
        return little;
    case EndianType::Big:
        return big;
    case EndianType::LittleSwap:
        return littleSwap;
    case EndianType::BigSwap:
        return bigSwap;
    }
    // Reached for a number cast to EndianType that names none of the four orders, such as 7.
    throw InvalidEnum("EndianType", static_cast<long long>(type));
}

void EndianBitConverter::CheckCount(std::int32_t count, std::size_t width) {
    if (count < static_cast<std::int32_t>(width)) {
        throw ValueLessThanError("Length", count, static_cast<long long>(width));
    }
}

// A single byte has no order to rearrange, so just the Little converter accepts one; the other
// three throw.
void EndianBitConverter::CheckSingleByte() const {
    if (type_ != EndianType::Little) {
        throw NotSupported("1");
    }
}

} // namespace pelmo::dmtp
