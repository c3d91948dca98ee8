/*
 * Builds log file names from a date and a number, and reads them back. Parsing strips the fixed
 * prefix and extension, then takes eight date digits and an optional "_" with three to six digits.
 * The date digits are not checked against a calendar.
 */
#include "Services/LogFiles/RollingFileName.h"

#include <fmt/format.h>

namespace Pelmo::Services {

namespace {

constexpr std::string_view kPrefix = "app-";
constexpr std::string_view kExtension = ".log";
constexpr std::size_t kDateDigits = 8;
constexpr std::size_t kMinIndexDigits = 3;
constexpr std::size_t kMaxIndexDigits = 6;

bool allDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// Has no overflow check: callers pass at most eight digits, and 99999999 fits an int.
int toNumber(std::string_view digits) {
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::string RollingFileName::toString() const {
    if (index == 0)
        return fmt::format("{}{:08}{}", kPrefix, date, kExtension);
    // The width is a minimum, so 7 gives "_007" and 1000 gives "_1000", which parse also accepts.
    return fmt::format("{}{:08}_{:03}{}", kPrefix, date, index, kExtension);
}

std::optional<RollingFileName> RollingFileName::parse(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kExtension))
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    name.remove_suffix(kExtension.size());
    if (name.size() < kDateDigits || !allDigits(name.substr(0, kDateDigits)))
        return std::nullopt;

    RollingFileName result;
    result.date = toNumber(name.substr(0, kDateDigits));
    name.remove_prefix(kDateDigits);
    if (name.empty())
        return result;

    if (name.front() != '_')
        return std::nullopt;
    name.remove_prefix(1);
    if (name.size() < kMinIndexDigits || name.size() > kMaxIndexDigits || !allDigits(name))
        return std::nullopt;
    result.index = toNumber(name);
    // "_000" is refused, because number 0 is written without a suffix.
    if (result.index == 0)
        return std::nullopt;
    return result;
}

} // namespace Pelmo::Services
