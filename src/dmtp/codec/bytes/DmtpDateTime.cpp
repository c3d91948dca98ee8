#include "dmtp/codec/bytes/DmtpDateTime.h"

#include <ctime>

namespace pelmo::dmtp {

namespace {

// The zone's offset from UTC, in seconds, at the UTC instant `utcSeconds`.
std::int64_t OffsetAt(std::int64_t utcSeconds) {
    const auto t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return local.tm_gmtoff;
}

std::int64_t FloorSeconds(std::int64_t ticks) {
    const auto shifted = ticks - DmtpDateTime::kUnixEpochTicks;
    auto seconds = shifted / DmtpDateTime::kTicksPerSecond;
    if (shifted % DmtpDateTime::kTicksPerSecond < 0) {
        --seconds;
    }
    return seconds;
}

} // namespace

DmtpDateTime DmtpDateTime::FromLocalTicks(std::int64_t localTicks) {
    // The offset depends on the instant, which depends on the offset: one refinement
    // settles it except inside a transition's gap or overlap.
    auto offset = OffsetAt(FloorSeconds(localTicks));
    offset = OffsetAt(FloorSeconds(localTicks - offset * kTicksPerSecond));
    auto utcTicks = localTicks - offset * kTicksPerSecond;
    if (utcTicks < 0) {
        utcTicks += std::int64_t{1} << 62;
    }
    return FromWord((static_cast<std::uint64_t>(utcTicks) & kTicksMask) | (std::uint64_t{1} << 63));
}

std::int64_t DmtpDateTime::LocalTicks() const {
    if (Kind() != DateTimeKind::Local) {
        return Ticks();
    }
    return Ticks() + OffsetAt(FloorSeconds(Ticks())) * kTicksPerSecond;
}

} // namespace pelmo::dmtp
