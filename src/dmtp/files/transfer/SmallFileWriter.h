#pragma once

#include "dmtp/files/resources/IFileResourceController.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmo::dmtp {

// Writes a whole small file so that the target only ever holds a complete file: the bytes go
// into a fresh temporary file in the target's folder, which then replaces the target in one
// rename. A write that fails leaves an earlier file at the target as it was.
struct SmallFileWriter {
    // Temporary files are hidden and end in this, so no peer's name and no push's temporary
    // file (".dmtpfile") can meet them.
    static constexpr std::string_view TemporarySuffix = ".dmtpsmall";

    // Blocks on the disk. Fails with the error of the write or the rename; the temporary file
    // is removed then. An empty path fails with ArgumentNull.
    static void WriteReplacing(IFileResourceController& controller, const std::string& path,
                               std::span<const std::uint8_t> data);

    // A name in the target's folder that no file has now.
    static std::string TemporaryPathFor(const std::string& path);
};

} // namespace pelmo::dmtp
