#pragma once

#include <cstdint>
#include <string>

namespace pelmo::dmtp {

// What the file system reports about a local file, with times in nanoseconds since
// 1970-01-01 UTC. Where the file system keeps no birth time, CreationUnixNs is the
// earlier of the last write and the last status change.
struct LocalFileStat {
    std::int64_t LastWriteUnixNs = 0;
    std::int64_t LastAccessUnixNs = 0;
    std::int64_t CreationUnixNs = 0;
    std::int64_t Size = 0;
    bool IsDirectory = false;
    bool IsWritable = false;

    // Fails with std::filesystem::filesystem_error when the path cannot be examined.
    static LocalFileStat Read(const std::string& path);
};

} // namespace pelmo::dmtp
