#pragma once

#include <cstdint>
#include <string_view>

namespace pelmo::dmtp {

// File attributes travel with the values of the Windows file-attribute constants, whatever
// the sending system.
struct FileAttributeFlags {
    static constexpr std::int32_t ReadOnly = 0x1;
    static constexpr std::int32_t Hidden = 0x2;
    static constexpr std::int32_t Directory = 0x10;
    static constexpr std::int32_t Archive = 0x20;
    static constexpr std::int32_t Normal = 0x80;

    // The flags of a local file: read-only when it cannot be written, hidden when its name
    // begins with a dot, Normal when nothing else applies.
    static std::int32_t FromLocal(std::string_view name, bool isDirectory, bool isWritable) {
        std::int32_t flags = 0;
        if (!isWritable) {
            flags |= ReadOnly;
        }
        if (!name.empty() && name.front() == '.') {
            flags |= Hidden;
        }
        if (isDirectory) {
            flags |= Directory;
        }
        return flags == 0 ? Normal : flags;
    }
};

} // namespace pelmo::dmtp
