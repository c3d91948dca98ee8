// Reads every binary package and primitive encoding from arbitrary bytes. A record that
// reads without error must write back to bytes that read to the same record.
#include "dmtp/ByteBlock.h"
#include "dmtp/DmtpErrors.h"
#include "dmtp/Metadata.h"
#include "dmtp/WaitRouterPackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace pelmo::dmtp;

class RoutedWaitPackage : public WaitRouterPackage {
public:
    bool IncludedRouter() const override { return true; }
};

template <typename T> bool SameWaitPackage(const T& a, const T& b) {
    return a.SourceId == b.SourceId && a.TargetId == b.TargetId && a.Message == b.Message &&
           a.Sign == b.Sign && a.Status == b.Status;
}

template <typename T, typename Equal> void RoundTrip(ByteBlock& input, Equal equal) {
    T first;
    first.Unpackage(input);
    ByteBlock written;
    first.Package(written);
    written.SetPosition(0);
    T second;
    second.Unpackage(written);
    if (!equal(first, second) || written.CanReadLength() != 0) {
        std::abort();
    }
}

void ReadPrimitives(ByteBlock& input) {
    while (input.CanReadLength() > 0) {
        switch (input.ReadByte() % 10) {
        case 0:
            (void)input.ReadString(FixedHeaderType::Byte);
            break;
        case 1:
            (void)input.ReadString(FixedHeaderType::Ushort);
            break;
        case 2:
            (void)input.ReadString(FixedHeaderType::Int);
            break;
        case 3:
            (void)input.ReadVarUInt32();
            break;
        case 4:
            (void)input.ReadByteBlock();
            break;
        case 5:
            (void)input.ReadBytesPackage();
            break;
        case 6:
            (void)input.ReadDateTime();
            break;
        case 7:
            (void)input.ReadPackage<Metadata>();
            break;
        case 8:
            (void)input.ReadInt64();
            break;
        default:
            (void)input.ReadUInt16();
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    ByteBlock input(static_cast<std::int32_t>(size));
    input.Write(std::span(data + 1, size - 1));
    input.SetPosition(0);
    try {
        switch (data[0] % 4) {
        case 0:
            RoundTrip<Metadata>(input, [](const Metadata& a, const Metadata& b) { return a == b; });
            break;
        case 1:
            RoundTrip<WaitRouterPackage>(input, SameWaitPackage<WaitRouterPackage>);
            break;
        case 2:
            RoundTrip<RoutedWaitPackage>(input, SameWaitPackage<RoutedWaitPackage>);
            break;
        default:
            ReadPrimitives(input);
            break;
        }
    } catch (const DmtpError&) {
    }
    return 0;
}
