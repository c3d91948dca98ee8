/*
 * Fills a byte array from the operating system's random source, piece by piece, and throws when
 * the source fails, so a partly filled array is never returned.
 */
#include "Platform/SystemRandom.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace Pelmo::Platform {

namespace {
// getentropy refuses larger requests.
constexpr qsizetype kMaxChunk = 256;
} // namespace

QByteArray SystemRandom::bytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < count) {
        // A request for 600 bytes is filled as 256, 256 and 88.
        const qsizetype chunk = std::min(kMaxChunk, count - filled);
        if (::getentropy(bytes.data() + filled, static_cast<size_t>(chunk)) != 0) {
            // An interrupted call leaves filled unchanged, so the same piece is asked for again.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(),
                                    "no random bytes from the operating system");
        }
        filled += chunk;
    }
    return bytes;
}

} // namespace Pelmo::Platform
