/*
 * Supplies file contents from three origins: bytes in memory, a file on disk, or a computed
 * pattern. Each factory returns a length and a closure holding what it needs, so copies of a
 * source share one vector or one descriptor. The closure checks the range first, then fills the
 * whole span or throws. Read wraps it for callers that want a fresh vector.
 */
#include "SimFileSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pelmo::printersim {

namespace {

// Compares count with length - offset rather than adding offset and count, which could overflow.
// With length 10, offset 8 admits 2 bytes and rejects 3, and offset 10 admits only an empty read.
void CheckRange(std::int64_t length, std::int64_t offset, std::size_t count) {
    if (offset < 0 || offset > length || static_cast<std::int64_t>(count) > length - offset) {
        throw std::out_of_range("bytes " + std::to_string(offset) + "+" + std::to_string(count) +
                                " lie outside a file of " + std::to_string(length));
    }
}

// Closes the descriptor when the last copy of the source is gone.
struct Descriptor {
    // Stays -1 when open fails, so the destructor has nothing to close.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A prime period never lines up with a power-of-two section size, so a section written at
// the wrong offset differs from the one that belongs there.
constexpr std::int64_t kPatternPeriod = 65521;

// Built on first use and shared by all patterns, whatever their length.
const std::vector<std::uint8_t>& PatternPeriod() {
    static const std::vector<std::uint8_t> period = [] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kPatternPeriod));
        std::uint32_t state = 0x9E3779B9u;
        for (auto& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            // The low bits of this kind of generator repeat after short cycles, so the top byte is
            // taken.
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        return bytes;
    }();
    return period;
}

} // namespace

SimFileSource SimFileSource::Bytes(std::vector<std::uint8_t> bytes) {
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // Taken from the shared vector, as the parameter has been moved from.
    const auto length = static_cast<std::int64_t>(shared->size());
    return {length, [shared, length](std::int64_t offset, std::span<std::uint8_t> into) {
                CheckRange(length, offset, into.size());
                std::copy_n(shared->begin() + offset, into.size(), into.begin());
            }};
}

SimFileSource SimFileSource::File(const std::string& path) {
    auto descriptor = std::make_shared<Descriptor>();
    descriptor->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Seeking to the end gives the length and turns away what cannot seek, such as a pipe. The
    // moved position does no harm, since pread takes its own offset.
    const auto end = descriptor->fd < 0 ? -1 : ::lseek(descriptor->fd, 0, SEEK_END);
    if (end < 0) {
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    const std::int64_t length = end;
    return {length, [descriptor, length, path](std::int64_t offset, std::span<std::uint8_t> into) {
                CheckRange(length, offset, into.size());
                std::size_t done = 0;
                while (done < into.size()) {
                    const auto count = ::pread(descriptor->fd, into.data() + done, into.size() - done,
                                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
                    if (count < 0 && errno == EINTR) {
                        continue;
                    }
                    // A count of 0 means the file ended before the length measured at opening;
                    // going on would loop forever.
                    if (count <= 0) {
                        throw std::runtime_error("cannot read " + path + " at " + std::to_string(offset));
                    }
                    done += static_cast<std::size_t>(count);
                }
            }};
}

SimFileSource SimFileSource::Pattern(std::int64_t length) {
    return {length, [length](std::int64_t offset, std::span<std::uint8_t> into) {
                CheckRange(length, offset, into.size());
                const auto& period = PatternPeriod();
                std::size_t done = 0;
                while (done < into.size()) {
                    // A read may cross the table's end. For 3 bytes at offset 65520, the first
                    // pass copies 1 byte from index 65520 and the second copies 2 from index 0.
                    const auto at =
                        static_cast<std::size_t>((offset + static_cast<std::int64_t>(done)) % kPatternPeriod);
                    const auto count = std::min(into.size() - done, period.size() - at);
                    std::memcpy(into.data() + done, period.data() + at, count);
                    done += count;
                }
            }};
}

// Agrees with what Pattern fills in at the same offset, which must not be negative; offset 65521
// gives the same byte as 0.
std::uint8_t SimFileSource::PatternByte(std::int64_t offset) {
    return PatternPeriod()[static_cast<std::size_t>(offset % kPatternPeriod)];
}

std::vector<std::uint8_t> SimFileSource::Read(std::int64_t offset, std::int64_t count) const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    read(offset, bytes);
    return bytes;
}

} // namespace pelmo::printersim
