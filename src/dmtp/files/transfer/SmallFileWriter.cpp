/*
 * Replaces a file by writing a randomly named neighbour and renaming it over the target.
 */
#include "dmtp/files/transfer/SmallFileWriter.h"

#include "dmtp/codec/texts/DmtpErrors.h"

#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace pelmo::dmtp {

namespace fs = std::filesystem;

std::string SmallFileWriter::TemporaryPathFor(const std::string& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    const auto folder = fs::path(path).parent_path();
    while (true) {
        auto candidate = folder / fmt::format(".{:016x}{}", random(), TemporarySuffix);
        std::error_code error;
        // Looks at the link itself, so a dangling symbolic link also counts as taken. A status
        // that cannot be read ends the search, too.
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            return candidate.string();
        }
    }
}

void SmallFileWriter::WriteReplacing(IFileResourceController& controller, const std::string& path,
                                     std::span<const std::uint8_t> data) {
    if (path.empty()) {
        throw ArgumentNull::ForParameter("path");
    }
    const auto temporary = TemporaryPathFor(path);
    try {
        controller.WriteAllBytes(temporary, data);
        fs::rename(temporary, path);
    } catch (...) {
        std::error_code ignored;
        // The error code keeps a failed removal from throwing in place of the original error.
        fs::remove(temporary, ignored);
        throw;
    }
}

} // namespace pelmo::dmtp
