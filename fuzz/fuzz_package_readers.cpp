// Reads every binary package and primitive encoding from arbitrary bytes. A record that
// reads without error must write back to bytes that read to the same record.
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/ChannelPackage.h"
#include "dmtp/codec/packages/FileResourceInfo.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/codec/packages/FileTransferRouterPackage.h"
#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"
#include "dmtp/codec/packages/RemoteFileSystemInfo.h"
#include "dmtp/codec/packages/WaitCreateChannelPackage.h"
#include "dmtp/codec/packages/WaitFileSection.h"
#include "dmtp/codec/packages/WaitFinishedPackage.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"
#include "dmtp/codec/packages/WaitSmallFilePackage.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace pelmo::dmtp;

// Fixes the answer of IncludedRouter to true, so that case 2 below runs the inherited reading and
// writing with that answer, next to case 1, which uses the base class's own.
class RoutedWaitPackage : public WaitRouterPackage {
public:
    bool IncludedRouter() const override { return true; }
};

// Compares the members themselves rather than the written bytes, so a member that the writer drops
// shows up as a difference between the record first read and the one read back.
template <typename T> bool SameWaitPackage(const T& a, const T& b) {
    return a.SourceId == b.SourceId && a.TargetId == b.TargetId && a.Message == b.Message &&
           a.Sign == b.Sign && a.Status == b.Status;
}

// The file-transfer records compare by what they write: the written bytes must read back to
// a record that writes the same bytes.
template <typename T> bool SameBytes(const T& a, const T& b) {
    ByteBlock first;
    a.Package(first);
    ByteBlock second;
    b.Package(second);
    const auto x = first.Memory();
    const auto y = second.Memory();
    // The four-iterator form of equal also compares the lengths, so a record whose bytes are only
    // the beginning of the other's does not count as the same.
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// Reads a record, writes it to a fresh block and reads that block again. A DmtpError from the
// first read passes to the entry point and ends the input quietly. Bytes that the first read
// leaves in the input are allowed, since arbitrary data may go on after a complete record.
template <typename T, typename Equal> void RoundTrip(ByteBlock& input, Equal equal) {
    T first;
    first.Unpackage(input);
    ByteBlock written;
    first.Package(written);
    // The block is rewound after writing, so that the second read starts at the first byte
    // written.
    written.SetPosition(0);
    T second;
    second.Unpackage(written);
    // Bytes left over after the second read mean that the writer produced more than the reader
    // takes, which would shift whatever follows the record in a real body. That fails even when
    // the two records are equal.
    if (!equal(first, second) || written.CanReadLength() != 0) {
        std::abort();
    }
}

// A section read in place, its bytes left in the frame body, must fail where the copying
// reader fails and otherwise be the record that reader gives.
void ReadSectionInPlace(ByteBlock& input) {
    // The in-place reader takes ownership of its block, so it gets a copy of the bytes and the
    // input stays available to the copying reader and to the head check.
    auto body = std::make_unique<ByteBlock>(input.Length());
    body->Write(input.Memory());
    // The address is taken before the move, because the pointer in body is null afterwards.
    // Handing over the unique_ptr does not move the block it owns, so the address can still serve
    // as the base for offsets further down.
    const auto* frame = body->Memory().data();
    WaitFileSection inPlace;
    // Each failure is kept as a flag instead of leaving the function, because the two outcomes
    // have to be compared with each other.
    bool inPlaceFailed = false;
    try {
        inPlace.UnpackageInPlace(std::move(body));
    } catch (const DmtpError&) {
        inPlaceFailed = true;
    }
    WaitFileSection copied;
    bool copyFailed = false;
    try {
        copied.Unpackage(input);
    } catch (const DmtpError&) {
        copyFailed = true;
    }
    // The bytes are compared only when both reads succeeded. After a failed read a record may be
    // partly filled, and its content says nothing.
    if (inPlaceFailed != copyFailed || (!copyFailed && !SameBytes(inPlace, copied))) {
        std::abort();
    }
    // The head, read as if the body were still arriving, places the bytes where the whole
    // record has them.
    WaitFileSection head;
    const auto place = head.UnpackageHead(input);
    // The head's answer has a counterpart only if the whole record could be read in place.
    if (!inPlaceFailed) {
        const auto data = inPlace.Data();
        // Both sides must agree on whether there are bytes at all. Only then are the positions
        // compared: if the data begins 20 bytes after the start of the frame, Start must be 20 and
        // Length the size of the span.
        if (data.has_value() != place.has_value() ||
            (place && (place->Start != data->data() - frame ||
                       place->Length != static_cast<std::int32_t>(data->size())))) {
            std::abort();
        }
    }
    // The caller passes the same block to RoundTrip next, which reads from the current position,
    // so it has to be back at the start.
    input.SetPosition(0);
}

// Runs a sequence of reads chosen by the input itself: one byte selects the encoding and the
// reader for it takes what follows. The loop ends because each turn uses up at least the selector
// byte. The values are discarded, since this case looks only for crashes and for errors other than
// DmtpError.
void ReadPrimitives(ByteBlock& input) {
    while (input.CanReadLength() > 0) {
        // The remainder picks the reader, so a byte of 23 gives 3 and reads a VarUInt32, while 9,
        // 19 and so on fall to the default.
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

// The first byte chooses the record type and the rest is its content, so the fuzzer can reach each
// reader by changing a single byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The capacity counts the selector byte as well, so it is at least 1 even when no content
    // follows.
    ByteBlock input(static_cast<std::int32_t>(size));
    input.Write(std::span(data + 1, size - 1));
    input.SetPosition(0);
    try {
        // A first byte of 22 gives 8 and reads a file section, while 13 or 27 gives 13 and falls
        // to the default. A new case needs the divisor raised with it, or it is never chosen.
        switch (data[0] % 14) {
        case 0:
            RoundTrip<Metadata>(input, [](const Metadata& a, const Metadata& b) { return a == b; });
            break;
        case 1:
            RoundTrip<WaitRouterPackage>(input, SameWaitPackage<WaitRouterPackage>);
            break;
        case 2:
            RoundTrip<RoutedWaitPackage>(input, SameWaitPackage<RoutedWaitPackage>);
            break;
        case 3:
            ReadPrimitives(input);
            break;
        case 4:
            RoundTrip<FileSection>(input, SameBytes<FileSection>);
            break;
        case 5:
            RoundTrip<RemoteFileSystemInfo>(input, SameBytes<RemoteFileSystemInfo>);
            break;
        case 6:
            RoundTrip<RemoteFileInfo>(input, SameBytes<RemoteFileInfo>);
            break;
        case 7:
            RoundTrip<FileResourceInfo>(input, SameBytes<FileResourceInfo>);
            break;
        case 8:
            // The in-place check goes first and rewinds the block when it finishes. If it throws
            // DmtpError, the round trip is skipped for this input.
            ReadSectionInPlace(input);
            RoundTrip<WaitFileSection>(input, SameBytes<WaitFileSection>);
            break;
        case 9:
            RoundTrip<WaitFinishedPackage>(input, SameBytes<WaitFinishedPackage>);
            break;
        case 10:
            RoundTrip<WaitSmallFilePackage>(input, SameBytes<WaitSmallFilePackage>);
            break;
        case 11:
            RoundTrip<FileTransferRouterPackage>(input, SameBytes<FileTransferRouterPackage>);
            break;
        case 12:
            RoundTrip<WaitCreateChannelPackage>(input, SameBytes<WaitCreateChannelPackage>);
            break;
        default:
            RoundTrip<ChannelPackage>(input, SameBytes<ChannelPackage>);
            break;
        }
    } catch (const DmtpError&) {
    }
    return 0;
}
