/*
 * Makes a folder exist with access for its owner alone. It first collects the missing folders from
 * the bottom up and creates them from the top down, then checks what is at the path and tightens
 * its mode if this user owns it.
 */
#include "Platform/PrivateDirectory.h"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Pelmo::Platform {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

std::error_code PrivateDirectory::ensure(const std::filesystem::path& directory) {
    // Created with its final mode rather than tightened afterwards, so there is no moment in
    // which another user could open it.
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (auto folder = directory; !folder.empty() && !std::filesystem::exists(folder, error);
         folder = folder.parent_path()) {
        if (error)
            return error;
        missing.push_back(folder);
        if (folder == folder.parent_path())
            break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        // EEXIST is accepted because another process may create the folder after the check above.
        if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
            return lastError();
    }

    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0)
        return lastError();
    if (!S_ISDIR(status.st_mode))
        return std::make_error_code(std::errc::not_a_directory);
    // Mode 0750 masked with 077 leaves 050, so it is changed; 0700 leaves 0 and is not touched.
    if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0)
        return lastError();
    return {};
}

} // namespace Pelmo::Platform
