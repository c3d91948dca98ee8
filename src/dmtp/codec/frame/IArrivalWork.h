#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"

#include <memory>

namespace pelmo::dmtp {

// Work that reads a frame's body while the rest of the body is still arriving, and that may
// still be reading it when the frame is dropped.
class IArrivalWork {
public:
    virtual ~IArrivalWork() = default;
    // The frame is dropped before its work has ended: the work keeps the body for as long as it
    // reads it, and stops soon.
    virtual void KeepBody(std::unique_ptr<ByteBlock> body) noexcept = 0;
};

} // namespace pelmo::dmtp
