#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace Pelmo::PrinterLinks {

// Which files a printer may pull: only those strictly inside the scans folder.
class ScanPullGuard {
public:
    // The absolute path of `resource` (a relative one taken against `folder`), or none when it
    // does not lie strictly inside `folder`. Both sides are compared component by component
    // after their symbolic links are resolved, so neither "…/PelmoX/a" nor a link inside the
    // folder that leads out of it passes. The file need not exist.
    static std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder,
                                                        std::string_view resource);
};

} // namespace Pelmo::PrinterLinks
