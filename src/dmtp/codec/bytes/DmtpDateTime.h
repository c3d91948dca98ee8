#pragma once

#include <cstdint>

namespace pelmo::dmtp {

enum class DateTimeKind : std::uint8_t { Unspecified = 0, Utc = 1, Local = 2 };

// The 64-bit date-time word as it travels: bits 0-61 a tick count (100 ns units since
// 0001-01-01 00:00:00), bit 62 set for UTC, bit 63 set for local. The raw word is kept so
// that every bit pattern read from the wire is written back unchanged.
class DmtpDateTime {
public:
    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    static constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
    static constexpr std::uint64_t kTicksMask = (std::uint64_t{1} << 62) - 1;

    constexpr DmtpDateTime() = default;
    static constexpr DmtpDateTime FromWord(std::uint64_t word) { return DmtpDateTime(word); }
    static constexpr DmtpDateTime FromUtcTicks(std::int64_t ticks) {
        return DmtpDateTime((static_cast<std::uint64_t>(ticks) & kTicksMask) | (std::uint64_t{1} << 62));
    }
    static constexpr DmtpDateTime FromUnspecifiedTicks(std::int64_t ticks) {
        return DmtpDateTime(static_cast<std::uint64_t>(ticks) & kTicksMask);
    }
    // A wall-clock time of this machine's zone: stored as its UTC ticks, flagged local.
    static DmtpDateTime FromLocalTicks(std::int64_t localTicks);

    constexpr std::uint64_t Word() const { return word_; }
    constexpr DateTimeKind Kind() const {
        const auto bits = word_ >> 62;
        return bits == 1 ? DateTimeKind::Utc : bits == 2 ? DateTimeKind::Local : DateTimeKind::Unspecified;
    }
    // The stored tick count (for a local time, its UTC instant).
    constexpr std::int64_t Ticks() const { return static_cast<std::int64_t>(word_ & kTicksMask); }
    // The wall-clock ticks in this machine's zone (local kind), or the stored ticks otherwise.
    std::int64_t LocalTicks() const;

    friend constexpr bool operator==(DmtpDateTime, DmtpDateTime) = default;

private:
    explicit constexpr DmtpDateTime(std::uint64_t word) : word_(word) {}
    std::uint64_t word_ = 0;
};

} // namespace pelmo::dmtp
