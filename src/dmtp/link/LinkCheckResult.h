#pragma once

namespace pelmo::dmtp {

// The verdict of one polling cycle. Not conclusive: nothing happens. Conclusive and alive:
// the link is fine. Conclusive and not alive: the plugin connects again.
struct LinkCheckResult {
    bool Conclusive = false;
    bool Alive = false;

    bool operator==(const LinkCheckResult&) const = default;
};

} // namespace pelmo::dmtp
