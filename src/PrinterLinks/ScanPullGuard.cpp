/*
 * Decides whether a requested path lies inside a folder by resolving both to absolute, link-free
 * paths and walking their components side by side. Any error while resolving refuses the request.
 */
#include "PrinterLinks/ScanPullGuard.h"

#include <system_error>

namespace Pelmo::PrinterLinks {

namespace {

std::optional<std::filesystem::path> resolvedForm(const std::filesystem::path& path) {
    std::error_code error;
    // Resolves links in the part that exists and only normalizes the rest, so a missing file still
    // gets a path.
    auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved.lexically_normal();
}

} // namespace

std::optional<std::filesystem::path> ScanPullGuard::resolve(const std::filesystem::path& folder,
                                                            std::string_view resource) {
    if (resource.empty() || resource.find('\0') != std::string_view::npos || folder.empty())
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::absolute(folder, error);
    if (error)
        return std::nullopt;
    const std::filesystem::path requested(resource);
    const auto root = resolvedForm(base);
    const auto target = resolvedForm(requested.is_absolute() ? requested : base / requested);
    if (!root || !target)
        return std::nullopt;
    // For folder /scans/ and resource a/../b.pdf, the components / and scans match and b.pdf
    // remains, so the target is returned. Resource "." leaves nothing after scans and is refused.
    auto rootPart = root->begin();
    auto targetPart = target->begin();
    for (; rootPart != root->end(); ++rootPart, ++targetPart) {
        // A trailing separator of the folder shows up as an empty last component.
        if (rootPart->empty() && std::next(rootPart) == root->end())
            break;
        if (targetPart == target->end() || *rootPart != *targetPart)
            return std::nullopt;
    }
    // Strictly inside: at least one more component that names something.
    for (; targetPart != target->end(); ++targetPart) {
        if (!targetPart->empty())
            return target;
    }
    return std::nullopt;
}

} // namespace Pelmo::PrinterLinks
