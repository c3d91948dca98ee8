/*
 * Fills a LocalFileStat from one system query plus a separate write-permission check. Two builds
 * of Read exist, stat for Apple systems and statx for the others, and both must give the same
 * meaning to the results. Times are joined into nanosecond counts, and a failed query becomes an
 * exception carrying the system's error code.
 */
#include "dmtp/codec/packages/LocalFileStat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace pelmo::dmtp {

namespace {

// 2 seconds and 500 nanoseconds give 2000000500. A signed 64-bit count of nanoseconds reaches to
// the year 2262.
std::int64_t UnixNs(std::int64_t seconds, std::int64_t nanoseconds) {
    return seconds * 1'000'000'000 + nanoseconds;
}

[[noreturn]] void ThrowStatFailed(const std::string& path, int error) {
    throw std::filesystem::filesystem_error("cannot read file information", path,
                                            std::error_code(error, std::generic_category()));
}

} // namespace

#if defined(__APPLE__)

LocalFileStat LocalFileStat::Read(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so the values describe the target, and a dangling link fails.
    if (::stat(path.c_str(), &status) != 0) {
        ThrowStatFailed(path, errno);
    }
    LocalFileStat result;
    result.LastWriteUnixNs = UnixNs(status.st_mtimespec.tv_sec, status.st_mtimespec.tv_nsec);
    result.LastAccessUnixNs = UnixNs(status.st_atimespec.tv_sec, status.st_atimespec.tv_nsec);
    // ctime is the last status change, not the creation. With a last write at 100 and a change at
    // 200, the fallback creation time is 100.
    const auto changed = UnixNs(status.st_ctimespec.tv_sec, status.st_ctimespec.tv_nsec);
    // Some file systems (network shares, FAT) leave the birth time at zero.
    const bool hasBirth = status.st_birthtimespec.tv_sec != 0 || status.st_birthtimespec.tv_nsec != 0;
    result.CreationUnixNs = hasBirth ? UnixNs(status.st_birthtimespec.tv_sec, status.st_birthtimespec.tv_nsec)
                                     : std::min(result.LastWriteUnixNs, changed);
    result.Size = status.st_size;
    result.IsDirectory = S_ISDIR(status.st_mode);
    // Asks the system about this process's real user instead of reading the mode bits; a refusal
    // or error simply gives false.
    result.IsWritable = ::access(path.c_str(), W_OK) == 0;
    return result;
}

#else

LocalFileStat LocalFileStat::Read(const std::string& path) {
    struct statx status {};
    // The birth time is requested here but may not be delivered, so stx_mask has to be checked
    // before stx_btime is used. Links are followed, as in the other build.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &status) !=
        0) {
        ThrowStatFailed(path, errno);
    }
    LocalFileStat result;
    result.LastWriteUnixNs = UnixNs(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
    result.LastAccessUnixNs = UnixNs(status.stx_atime.tv_sec, status.stx_atime.tv_nsec);
    const auto changed = UnixNs(status.stx_ctime.tv_sec, status.stx_ctime.tv_nsec);
    // Not every file system records a birth time (tmpfs before Linux 5.x, NFS, overlays).
    result.CreationUnixNs = (status.stx_mask & STATX_BTIME) != 0
                                ? UnixNs(status.stx_btime.tv_sec, status.stx_btime.tv_nsec)
                                : std::min(result.LastWriteUnixNs, changed);
    result.Size = static_cast<std::int64_t>(status.stx_size);
    result.IsDirectory = S_ISDIR(status.stx_mode);
    result.IsWritable = ::access(path.c_str(), W_OK) == 0;
    return result;
}

#endif

} // namespace pelmo::dmtp
