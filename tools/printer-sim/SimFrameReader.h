#pragma once

#include "SimFrame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelmo::printersim {

// Cuts the client's byte stream into frames. Bytes are appended as they arrive; Next hands
// out one complete frame at a time. A stream that is not DMTP (wrong head, a negative or
// oversized body length) puts the reader into a failed state with a reason: the simulator
// then drops the connection, as nothing after such a header can be trusted.
class SimFrameReader {
public:
    explicit SimFrameReader(std::int32_t bodyLimit) : bodyLimit_(bodyLimit) {}

    void Append(std::span<const std::uint8_t> bytes);
    std::optional<SimFrame> Next();

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    std::int32_t bodyLimit_;
    std::vector<std::uint8_t> buffer_;
    std::size_t consumed_ = 0;
    std::string error_;
};

} // namespace pelmo::printersim
