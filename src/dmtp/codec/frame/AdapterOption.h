#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelmo::dmtp {

// Overrides of the frame decoder's settings; an unset value keeps the default.
struct AdapterOption {
    std::optional<std::int32_t> PackageSizeLimit;
    std::optional<bool> CacheExpiryEnabled;
    std::optional<std::chrono::milliseconds> CacheExpiry;
    std::optional<bool> RefreshCacheTimeOnReceive;
};

} // namespace pelmo::dmtp
