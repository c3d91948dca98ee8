#pragma once

#include <string>

namespace pelmo::dmtp {

struct FileUtility {
    // Deletes the file at `path`, read-only or not; a missing path is left alone. Fails with
    // std::filesystem::filesystem_error when the file exists and cannot be deleted.
    static void Delete(const std::string& path);

    // Moves a file without ever replacing one: fails with std::filesystem::filesystem_error
    // (file_exists) when `to` exists, and leaves both paths as they were then.
    static void MoveWithoutOverwrite(const std::string& from, const std::string& to);
};

} // namespace pelmo::dmtp
