#pragma once

#include "LoopbackPair.h"

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace pelmo::bench {

// Plain loopback ping-pong: the caller writes a request of fixed size and blocks until an
// answer thread, parked in a blocking read, has read all of it and written the response
// back. The round trip a protocol ping of the same sizes is measured against.
class PlainPingPong {
public:
    PlainPingPong(std::size_t requestSize, std::size_t responseSize);
    ~PlainPingPong();
    PlainPingPong(const PlainPingPong&) = delete;
    PlainPingPong& operator=(const PlainPingPong&) = delete;

    // Throws when the answer thread has gone.
    std::chrono::steady_clock::duration RoundTrip();

private:
    void Answer();

    LoopbackPair pair_;
    std::vector<std::uint8_t> request_;
    std::vector<std::uint8_t> response_;
    std::vector<std::uint8_t> answer_;
    std::thread answering_;
};

} // namespace pelmo::bench
