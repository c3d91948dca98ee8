#pragma once

#include "LoopbackPair.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmo::bench {

// Plain loopback TCP moving a burst of bytes: a writer thread sends it with fixed-size
// blocking writes while the caller reads into a buffer (64 KiB unless told otherwise) and,
// when asked to, reads every byte it got, as a received plugin does with a frame's body.
class PlainStream {
public:
    // How long the burst took, from the writer's start to the last byte read in reads of up to
    // `readSize`. Without `touch`, what arrives is not looked at: the transport's own ceiling,
    // best reached with reads as large as a frame, since a reader that outruns the writer
    // otherwise wakes for every few bytes.
    std::chrono::steady_clock::duration Move(std::span<const std::uint8_t> bytes, std::size_t writeSize,
                                             bool touch = true, std::size_t readSize = 64 * 1024);
    // The sum of every byte read, so that the reads cannot be optimised away.
    std::uint64_t Checksum() const { return checksum_; }

private:
    LoopbackPair pair_;
    std::uint64_t checksum_ = 0;
};

} // namespace pelmo::bench
