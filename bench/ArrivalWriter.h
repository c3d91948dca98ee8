#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace pelmo::bench {

// A second thread that writes a section's bytes to its file while the rest of them is still
// being received: the receiving thread says how many have arrived, the writer writes them
// behind it with pwrite. The simplest receiver that overlaps the disk with the socket.
class ArrivalWriter {
public:
    ArrivalWriter();
    ~ArrivalWriter();
    ArrivalWriter(const ArrivalWriter&) = delete;
    ArrivalWriter& operator=(const ArrivalWriter&) = delete;

    // A new section whose bytes arrive from `data` on and belong at `offset` of `file`; the
    // last one must be finished.
    void Begin(int file, const std::uint8_t* data, off_t offset);
    // The section's first `count` bytes are in.
    void Arrived(std::size_t count);
    // Waits until every byte that arrived is written; false when a write failed.
    bool Finish();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable caughtUp_;
    int file_ = -1;
    const std::uint8_t* data_ = nullptr;
    off_t offset_ = 0;
    std::size_t arrived_ = 0;
    std::size_t written_ = 0;
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pelmo::bench
