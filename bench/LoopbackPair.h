#pragma once

namespace pelmo::bench {

// Two plain TCP sockets connected to each other over 127.0.0.1 on a port the system picks,
// with the system's default options: the baseline a protocol link is measured against.
class LoopbackPair {
public:
    LoopbackPair();
    ~LoopbackPair();
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    int Left() const { return left_; }
    int Right() const { return right_; }
    // Ends the right side's blocking reads with end of stream.
    void ShutDownLeft();

private:
    int left_ = -1;
    int right_ = -1;
};

} // namespace pelmo::bench
