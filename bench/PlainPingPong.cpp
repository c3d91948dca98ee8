/*
 * Times a blocking request and response over a loopback socket pair. The caller uses the left
 * socket and the answer thread the right one, both looping over partial transfers so that a whole
 * message of the agreed size counts. Sizes are fixed at construction and no length travels with
 * the data, so both sides have to agree on them. The caller's answer buffer is shared by
 * successive round trips, which therefore run one at a time.
 */
#include "PlainPingPong.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace pelmo::bench {

namespace {

bool ReadExactly(int socket, std::vector<std::uint8_t>& buffer) {
    for (std::size_t done = 0; done < buffer.size();) {
        const auto count = ::recv(socket, buffer.data() + done, buffer.size() - done, 0);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // End of stream and real errors both end here; an interrupted call is simply repeated.
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool WriteAll(int socket, const std::vector<std::uint8_t>& buffer) {
    for (std::size_t done = 0; done < buffer.size();) {
        const auto count = ::send(socket, buffer.data() + done, buffer.size() - done, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

// The thread is the last member, so the socket pair and the buffers it uses are built before it
// starts.
PlainPingPong::PlainPingPong(std::size_t requestSize, std::size_t responseSize)
    : request_(requestSize, 'q'), response_(responseSize, 'r'), answer_(responseSize),
      answering_([this] { Answer(); }) {}

PlainPingPong::~PlainPingPong() {
    // Ends the answer thread's read so that the join can return; the sockets are closed
    // afterwards, with the pair.
    pair_.ShutDownLeft();
    answering_.join();
}

void PlainPingPong::Answer() {
    std::vector<std::uint8_t> request(request_.size());
    while (ReadExactly(pair_.Right(), request) && WriteAll(pair_.Right(), response_)) {
    }
}

std::chrono::steady_clock::duration PlainPingPong::RoundTrip() {
    const auto start = std::chrono::steady_clock::now();
    if (!WriteAll(pair_.Left(), request_) || !ReadExactly(pair_.Left(), answer_)) {
        throw std::runtime_error("the plain answer thread has gone");
    }
    return std::chrono::steady_clock::now() - start;
}

} // namespace pelmo::bench
