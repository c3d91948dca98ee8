/*
 * Builds a file description from the local file system and moves it to and from a byte block. The
 * constructor takes one stat reading and converts its Unix nanosecond times to tick words. Package
 * and Unpackage handle the base class's fields first, then ExtraText and Length, and must keep the
 * same order.
 */
#include "dmtp/codec/packages/RemoteFileInfo.h"

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/packages/FileAttributeFlags.h"
#include "dmtp/codec/packages/LocalFileStat.h"

#include <filesystem>

namespace pelmo::dmtp {

namespace {

constexpr std::uint64_t kLocalKindBit = std::uint64_t{1} << 63;

// Rounds towards negative infinity for a positive divisor, where plain division truncates towards
// zero: -150 / 100 gives -1 and is lowered to -2, so a time before 1970 lands on the tick at or
// before it.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
    const auto quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

} // namespace

RemoteFileInfo::RemoteFileInfo(const std::string& localPath) {
    const auto stat = LocalFileStat::Read(localPath);
    const auto fullPath = std::filesystem::absolute(localPath).lexically_normal();
    auto name = fullPath.filename().string();
    if (name.empty()) {
        // A directory given with a trailing separator.
        name = fullPath.parent_path().filename().string();
    }
    FullName = fullPath.string();
    Name = name;
    Length = stat.Size;
    Attributes = FileAttributeFlags::FromLocal(name, stat.IsDirectory, stat.IsWritable);
    LastWriteTime = LocalDateTimeFromUnixNs(stat.LastWriteUnixNs);
    LastAccessTime = LocalDateTimeFromUnixNs(stat.LastAccessUnixNs);
    CreationTime = LocalDateTimeFromUnixNs(stat.CreationUnixNs);
}

DmtpDateTime RemoteFileInfo::LocalDateTimeFromUnixNs(std::int64_t unixNs) {
    const auto ticks = FloorDivide(unixNs, 100) + DmtpDateTime::kUnixEpochTicks;
    // The mask keeps the tick count out of the kind bits before the local bit is set.
    return DmtpDateTime::FromWord((static_cast<std::uint64_t>(ticks) & DmtpDateTime::kTicksMask) |
                                  kLocalKindBit);
}

void RemoteFileInfo::Package(ByteBlock& block) const {
    RemoteFileSystemInfo::Package(block);
    block.WriteString(ExtraText, FixedHeaderType::Int);
    block.WriteInt64(Length);
}

void RemoteFileInfo::Unpackage(ByteBlock& block) {
    RemoteFileSystemInfo::Unpackage(block);
    ExtraText = block.ReadString(FixedHeaderType::Int);
    Length = block.ReadInt64();
}

} // namespace pelmo::dmtp
