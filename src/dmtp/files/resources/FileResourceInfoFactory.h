#pragma once

#include "dmtp/codec/packages/FileResourceInfo.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelmo::dmtp {

// Cuts a file into the sections a transfer moves one by one. The section size and the length
// come from the peer, so the list is bounded before anything is allocated.
struct FileResourceInfoFactory {
    static constexpr std::size_t MaxSectionListBytes = std::size_t{64} << 20;
    static constexpr std::int64_t MaxSectionCount =
        static_cast<std::int64_t>(MaxSectionListBytes / sizeof(FileSection));

    // length / sectionSize + 1 sections (not the ceiling: a length that is a multiple of the
    // size, 0 included, ends with a section of length 0), section i at i * sectionSize.
    // Fails with ArgumentOutOfRange for a size of 0 or less, a negative length or more than
    // MaxSectionCount sections.
    static std::vector<FileSection> BuildSections(std::int64_t length, std::int32_t sectionSize,
                                                  std::int32_t handle);

    // A resource for `fileInfo` with handle 0, which no registered resource has: the
    // controller gives it its handle when it registers it.
    static std::shared_ptr<FileResourceInfo> Create(std::shared_ptr<RemoteFileInfo> fileInfo,
                                                    std::int32_t sectionSize);
    // The same for a local file, described as RemoteFileInfo describes one.
    static std::shared_ptr<FileResourceInfo> CreateForLocalFile(const std::string& path,
                                                                std::int32_t sectionSize);

    // Stamps `handle` into the resource and each of its sections.
    static void SetHandle(FileResourceInfo& info, std::int32_t handle);
};

} // namespace pelmo::dmtp
