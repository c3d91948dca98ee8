#pragma once

#include "LoopbackPair.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmo::bench {

// Plain loopback TCP moving a burst of bytes: a writer thread sends it with fixed-size
// blocking writes while the caller reads into a 64 KiB buffer and, when asked to, reads every
// byte it got, as a received plugin does with a frame's body.
class PlainStream {
public:
    // How long the burst took, from the writer's start to the last byte read. Without
    // `touch`, what arrives is not looked at: the transport's own ceiling.
    std::chrono::steady_clock::duration Move(std::span<const std::uint8_t> bytes, std::size_t writeSize,
                                             bool touch = true);
    // The sum of every byte read, so that the reads cannot be optimised away.
    std::uint64_t Checksum() const { return checksum_; }

private:
    LoopbackPair pair_;
    std::uint64_t checksum_ = 0;
};

} // namespace pelmo::bench
