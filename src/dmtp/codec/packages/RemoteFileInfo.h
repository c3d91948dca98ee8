#pragma once

#include "dmtp/codec/packages/RemoteFileSystemInfo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmo::dmtp {

class RemoteFileInfo : public RemoteFileSystemInfo {
public:
    RemoteFileInfo() = default;
    // Describes a local file: full path, name, length and attributes from the file system,
    // the three times as local-kind date-times. Fails with std::filesystem::filesystem_error
    // when the file cannot be examined.
    explicit RemoteFileInfo(const std::string& localPath);

    // Never filled here; a peer's value is kept and sent back unchanged.
    std::optional<std::string> ExtraText;
    std::int64_t Length = 0;

    void Package(ByteBlock& block) const override;
    void Unpackage(ByteBlock& block) override;

    // A local-kind word for a file time: its UTC ticks with bit 63 set, so no time-zone
    // conversion is involved.
    static DmtpDateTime LocalDateTimeFromUnixNs(std::int64_t unixNs);
};

} // namespace pelmo::dmtp
