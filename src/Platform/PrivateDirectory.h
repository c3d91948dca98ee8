#pragma once

#include <filesystem>
#include <system_error>

namespace Pelmo::Platform {

// A folder only its user may enter, for files that are nobody else's to read (the log
// holds phone numbers and the settings text).
struct PrivateDirectory {
    // Creates `directory`, and each missing folder above it, with mode 0700. An existing
    // `directory` of this user whose group or others have any access is set to 0700; one of
    // another user keeps its mode. Returns the error that stopped it, else success.
    static std::error_code ensure(const std::filesystem::path& directory);
};

} // namespace Pelmo::Platform
