/*
 * Collects stream bytes in one buffer and cuts complete frames from it. The caller appends, then
 * calls Next until it returns nothing, and asks Failed whether that means more bytes are needed or
 * the stream is broken. A failure is final: later bytes are ignored.
 */
#include "SimFrameReader.h"

namespace pelmo::printersim {

void SimFrameReader::Append(std::span<const std::uint8_t> bytes) {
    if (Failed()) {
        return;
    }
    // Drop what was handed out already, so the buffer holds at most one partial frame.
    if (consumed_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<SimFrame> SimFrameReader::Next() {
    if (Failed()) {
        return std::nullopt;
    }
    // Bytes not yet handed out; an incomplete frame stays in place for the next Append.
    const std::size_t available = buffer_.size() - consumed_;
    if (available < SimFrame::HeaderLength) {
        return std::nullopt;
    }
    const std::uint8_t* head = buffer_.data() + consumed_;
    if (head[0] != 0x64 || head[1] != 0x6D) {
        error_ = "wrong head";
        return std::nullopt;
    }
    const auto flag = static_cast<std::uint16_t>((head[2] << 8) | head[3]);
    // Widened before shifting, as a first byte of 0x80 or more would not fit a signed int.
    const auto rawLength = (static_cast<std::uint32_t>(head[4]) << 24) |
                           (static_cast<std::uint32_t>(head[5]) << 16) |
                           (static_cast<std::uint32_t>(head[6]) << 8) | static_cast<std::uint32_t>(head[7]);
    const auto length = static_cast<std::int32_t>(rawLength);
    if (length < 0) {
        error_ = "negative body length";
        return std::nullopt;
    }
    // Checked as soon as the header is in, before the body is waited for.
    if (length > bodyLimit_) {
        error_ = "body length " + std::to_string(length) + " over the limit";
        return std::nullopt;
    }
    const auto bodyLength = static_cast<std::size_t>(length);
    if (available - SimFrame::HeaderLength < bodyLength) {
        return std::nullopt;
    }
    SimFrame frame;
    frame.flag = flag;
    const std::uint8_t* body = head + SimFrame::HeaderLength;
    frame.body.assign(body, body + bodyLength);
    // Moved only for a whole frame, so a later call sees an unfinished header again.
    consumed_ += SimFrame::HeaderLength + bodyLength;
    return frame;
}

} // namespace pelmo::printersim
