#pragma once

#include "Platform/InstallLayout.h"

#include <QString>

#include <optional>

namespace Pelmo::Services {

// The mark <root>/unconfirmed of an installation: `active` was switched to `candidate` and
// the new copy has not yet confirmed a healthy start. While it stands, `previous` is what a
// rollback switches back to. Nothing in it is trusted on reading beyond being two release
// names.
class UnconfirmedRelease {
public:
    static constexpr const char* kFile = "unconfirmed";

    // Written atomically; throws std::runtime_error.
    static void mark(const Platform::InstallLayout& layout, const QString& candidate,
                     const QString& previous);
    static std::optional<UnconfirmedRelease> find(const Platform::InstallLayout& layout);
    static void clear(const Platform::InstallLayout& layout);

    // When `active` still points at an unconfirmed release, switches it back to the previous
    // one and returns the release given up; a mark that no longer applies is only removed.
    // Throws std::runtime_error when the switch fails (the mark then stays).
    static std::optional<QString> rollBack(const Platform::InstallLayout& layout);

    QString candidate;
    QString previous;
};

} // namespace Pelmo::Services
