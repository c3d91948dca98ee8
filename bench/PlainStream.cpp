/*
 * Measures one-way loopback throughput: a temporary thread sends the burst on the left socket
 * while the caller drains the right one. Both must run at once, since a burst larger than the
 * socket buffers would block a lone sender. The socket pair is kept between calls, so a burst has
 * to be read completely before the next begins.
 */
#include "PlainStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelmo::bench {

std::chrono::steady_clock::duration PlainStream::Move(std::span<const std::uint8_t> bytes,
                                                      std::size_t writeSize, bool touch,
                                                      std::size_t readSize) {
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([this, bytes, writeSize] {
        for (std::size_t offset = 0; offset < bytes.size();) {
            // The last write takes the rest: 150000 bytes in writes of 65536 go out as 65536,
            // 65536 and 18928. The write size must be above zero for the offset to advance.
            const auto length = std::min(writeSize, bytes.size() - offset);
            const auto written = ::send(pair_.Left(), bytes.data() + offset, length, MSG_NOSIGNAL);
            if (written < 0 && errno != EINTR) {
                return;
            }
            offset += written > 0 ? static_cast<std::size_t>(written) : 0;
        }
    });
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(readSize, 1));
    std::size_t received = 0;
    std::uint64_t sum = 0;
    while (received < bytes.size()) {
        const auto count = ::recv(pair_.Right(), buffer.data(), buffer.size(), 0);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            writer.join();
            throw std::runtime_error(std::string("plain read failed: ") + std::strerror(errno));
        }
        for (ssize_t i = 0; touch && i < count; ++i) {
            sum += buffer[static_cast<std::size_t>(i)];
        }
        received += static_cast<std::size_t>(count);
    }
    // Read before the join, so the thread's wind-down is not counted.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    writer.join();
    checksum_ += sum;
    return elapsed;
}

} // namespace pelmo::bench
