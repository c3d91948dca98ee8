#include "dmtp/files/storage/FileUtility.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace pelmo::dmtp {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowMoveError(int error, const std::string& from, const std::string& to) {
    throw fs::filesystem_error("move without overwrite", from, to,
                               std::error_code(error, std::generic_category()));
}

// Returns 0, or the error of the system's own move-without-replacing, or ENOSYS when it has
// none (or the file system does not offer it).
int SystemMoveNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    return errno == EINVAL ? ENOSYS : errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) {
        return 0;
    }
    return errno == ENOTSUP ? ENOSYS : errno;
#else
    (void)from;
    (void)to;
    return ENOSYS;
#endif
}

} // namespace

void FileUtility::Delete(const std::string& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status) || fs::is_directory(status)) {
        return;
    }
    // Unlinking needs only the folder's permission; read-only is cleared anyway, so a file
    // that survives a failed delete is not left read-only. A link is removed itself: changing
    // its mode would change the mode of whatever it points to.
    if (fs::is_regular_file(status)) {
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                        error);
    }
    fs::remove(path);
}

void FileUtility::MoveWithoutOverwrite(const std::string& from, const std::string& to) {
    const int error = SystemMoveNoReplace(from, to);
    if (error == 0) {
        return;
    }
    if (error != ENOSYS) {
        ThrowMoveError(error, from, to);
    }
    // A hard link is made only where nothing exists yet, so the target is never replaced.
    if (::link(from.c_str(), to.c_str()) != 0) {
        ThrowMoveError(errno, from, to);
    }
    if (::unlink(from.c_str()) != 0) {
        ThrowMoveError(errno, from, to);
    }
}

} // namespace pelmo::dmtp
