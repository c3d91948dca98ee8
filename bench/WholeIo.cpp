/*
 * Repeats read or write until the whole size has moved, since one call may transfer less than
 * asked. A size of 0 succeeds without a call.
 */
#include "WholeIo.h"

#include <unistd.h>

#include <cerrno>

namespace pelmo::bench {

namespace {

template <typename Bytes, typename Call> bool Whole(Bytes* bytes, std::size_t size, Call call) {
    while (size > 0) {
        const auto count = call(bytes, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Bytes moved before the failure are not reported, so after false the caller cannot tell
        // where the stream stands.
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

bool ReadAll(int fd, void* data, std::size_t size) {
    return Whole(static_cast<char*>(data), size,
                 [fd](char* at, std::size_t left) { return ::read(fd, at, left); });
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    return Whole(static_cast<const char*>(data), size,
                 [fd](const char* at, std::size_t left) { return ::write(fd, at, left); });
}

} // namespace pelmo::bench
