#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace Pelmo::Services {

// The name of one log file: "app-YYYYMMDD.log" for the first file of a day, then
// "app-YYYYMMDD_001.log", "app-YYYYMMDD_002.log"… Ordered by date, then number, which is
// their age (the text order fails past "_999").
struct RollingFileName {
    int date = 0;  // YYYYMMDD as a number, e.g. 20250102
    int index = 0; // 0 for the day's first file

    std::string toString() const;

    // Names of any other form (other prefixes, suffixes, digit counts) give nothing, so the
    // retention never touches files it did not write.
    static std::optional<RollingFileName> parse(std::string_view name);

    auto operator<=>(const RollingFileName&) const = default;
};

} // namespace Pelmo::Services
