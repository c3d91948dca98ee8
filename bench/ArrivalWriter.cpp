/*
 * Writes a section in the background through one loop that takes all bytes arrived but not yet
 * written as one batch. One mutex guards the section's state: Begin resets it, Arrived updates the
 * total and wakes the loop, and Finish waits until the loop catches up or fails.
 */
#include "ArrivalWriter.h"

#include <unistd.h>

#include <cerrno>

namespace pelmo::bench {

// Run starts at once, so thread_ is declared last: the members it reads are initialised by then.
ArrivalWriter::ArrivalWriter() : thread_([this] { Run(); }) {}

ArrivalWriter::~ArrivalWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ArrivalWriter::Begin(int file, const std::uint8_t* data, off_t offset) {
    std::lock_guard lock(mutex_);
    file_ = file;
    data_ = data;
    offset_ = offset;
    arrived_ = 0;
    written_ = 0;
    failed_ = false;
}

void ArrivalWriter::Arrived(std::size_t count) {
    {
        std::lock_guard lock(mutex_);
        arrived_ = count;
    }
    wake_.notify_one();
}

bool ArrivalWriter::Finish() {
    std::unique_lock lock(mutex_);
    caughtUp_.wait(lock, [this] { return failed_ || written_ == arrived_; });
    return !failed_;
}

void ArrivalWriter::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || (!failed_ && arrived_ > written_); });
        if (stopping_) {
            return;
        }
        const auto* from = data_ + written_;
        // With 250 bytes arrived and 100 written, the batch is the 150 bytes from data_ + 100.
        const auto count = arrived_ - written_;
        const auto at = offset_ + static_cast<off_t>(written_);
        const int file = file_;
        // The file write runs unlocked, on copies of the state, so Arrived need not wait for the
        // disk.
        lock.unlock();
        std::size_t done = 0;
        bool failed = false;
        while (done < count) {
            const auto written = ::pwrite(file, from + done, count - done, at + static_cast<off_t>(done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                failed = true;
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        lock.lock();
        written_ += done;
        failed_ = failed_ || failed;
        caughtUp_.notify_one();
    }
}

} // namespace pelmo::bench
