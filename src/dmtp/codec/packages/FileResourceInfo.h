#pragma once

#include "dmtp/codec/bytes/IPackage.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelmo::dmtp {

// One file resource. Only the handle and the description travel; the section size and
// the section list are kept locally.
class FileResourceInfo : public IPackage {
public:
    std::int32_t ResourceHandle = 0;
    std::shared_ptr<RemoteFileInfo> FileInfo;

    std::int32_t FileSectionSize = 0;
    std::vector<FileSection> FileSections;

    void Package(ByteBlock& block) const override;
    void Unpackage(ByteBlock& block) override;
};

} // namespace pelmo::dmtp
