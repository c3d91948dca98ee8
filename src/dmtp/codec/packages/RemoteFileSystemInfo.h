#pragma once

#include "dmtp/codec/bytes/DmtpDateTime.h"
#include "dmtp/codec/bytes/IPackage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmo::dmtp {

// A file as the sending side describes it. The date-times keep the peer's raw words, so
// a description that is sent back is byte-identical to the one received.
class RemoteFileSystemInfo : public IPackage {
public:
    DmtpDateTime LastWriteTime;
    DmtpDateTime LastAccessTime;
    DmtpDateTime CreationTime;
    // Flags with the values of the Windows file-attribute constants (FileAttributeFlags).
    std::int32_t Attributes = 0;
    std::optional<std::string> FullName;
    std::optional<std::string> Name;

    void Package(ByteBlock& block) const override;
    void Unpackage(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
