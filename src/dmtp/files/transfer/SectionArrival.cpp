#include "dmtp/files/transfer/SectionArrival.h"

#include "dmtp/async/DmtpFileIoExecutor.h"

#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>

#include <algorithm>
#include <span>
#include <utility>

namespace pelmo::dmtp {

SectionArrival::SectionArrival(std::shared_ptr<FileResourceLocator> locator, const FileSection& section,
                               const std::uint8_t* bytes)
    : locator_(std::move(locator)), section_(section), bytes_(bytes) {}

std::int32_t SectionArrival::Written() const {
    std::lock_guard guard(lock_);
    return written_;
}

bool SectionArrival::Arrived(std::int32_t arrived, std::int32_t step) {
    std::lock_guard guard(lock_);
    arrived_ = std::min(arrived, section_.Length);
    const auto waiting = arrived_ - written_;
    const bool last = arrived_ == section_.Length;
    if (running_ || stopped_ || waiting <= 0 || (waiting < step && !last)) {
        return false;
    }
    running_ = true;
    idle_.Reset();
    return true;
}

namespace {

// The writer's run on the file threads; a run that is dropped unrun (the threads are shut
// down) still lets the dispatch that waits for it go on.
class WriterRun {
public:
    WriterRun(std::shared_ptr<SectionArrival> arrival, const asio::any_io_executor& caller)
        : arrival_(std::move(arrival)),
          caller_(asio::prefer(caller, asio::execution::outstanding_work.tracked)) {}
    WriterRun(WriterRun&& other) noexcept
        : arrival_(std::move(other.arrival_)), caller_(std::move(other.caller_)) {}
    WriterRun(const WriterRun&) = delete;
    WriterRun& operator=(const WriterRun&) = delete;
    WriterRun& operator=(WriterRun&&) = delete;
    ~WriterRun() {
        if (arrival_) {
            arrival_->WriterCouldNotRun();
        }
    }

    void operator()() {
        const auto arrival = std::move(arrival_);
        try {
            arrival->WriteWhatArrived();
        } catch (...) {
            // Nothing may leave a handler of the file threads.
            arrival->WriterCouldNotRun();
        }
    }

private:
    std::shared_ptr<SectionArrival> arrival_;
    asio::any_io_executor caller_;
};

} // namespace

void SectionArrival::StartWriter(const asio::any_io_executor& caller) {
    try {
        asio::post(DmtpFileIoExecutor::Executor(), WriterRun(shared_from_this(), caller));
    } catch (...) {
        WriterCouldNotRun();
    }
}

void SectionArrival::WriteWhatArrived() {
    while (true) {
        std::int32_t from = 0;
        std::int32_t count = 0;
        {
            std::unique_lock guard(lock_);
            if (stopped_ || arrived_ == written_) {
                running_ = false;
                // Under the lock, so that a writer the receive path starts right after this
                // one is not taken for ended.
                idle_.Set();
                const bool forget = abandoned_ && written_ > 0;
                guard.unlock();
                if (forget) {
                    ForgetWritten();
                }
                return;
            }
            from = written_;
            count = arrived_ - written_;
        }
        bool written = false;
        std::uint64_t writes = 0;
        try {
            const std::span part(bytes_ + from, static_cast<std::size_t>(count));
            written = locator_->WriteFileSectionPart(section_, from, part).IsSuccess();
            writes = locator_->Writes();
        } catch (...) {
            // Stops the early writing; the answer's own write reports what went wrong.
            written = false;
        }
        std::lock_guard guard(lock_);
        if (written) {
            written_ += count;
            writesSeen_ = writes;
        } else {
            stopped_ = true;
        }
    }
}

void SectionArrival::WriterCouldNotRun() noexcept {
    try {
        std::lock_guard guard(lock_);
        stopped_ = true;
        running_ = false;
        idle_.Set();
    } catch (...) {
        // Only a failed allocation gets here, while the process is ending.
    }
}

void SectionArrival::KeepBody(std::unique_ptr<ByteBlock> body) noexcept {
    bool forget = false;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        abandoned_ = true;
        keptBody_ = std::move(body);
        forget = !running_ && written_ > 0;
    }
    if (forget) {
        PostForgetWritten();
    }
}

void SectionArrival::ForgetWritten() noexcept {
    std::uint64_t writesSeen = 0;
    {
        std::lock_guard guard(lock_);
        writesSeen = writesSeen_;
    }
    try {
        locator_->ForgetPartialSection(section_, writesSeen);
    } catch (...) {
        // A resume checks and cuts the temporary file itself; nothing here must fail the link.
    }
}

void SectionArrival::PostForgetWritten() noexcept {
    try {
        asio::post(DmtpFileIoExecutor::Executor(), [self = shared_from_this()] { self->ForgetWritten(); });
    } catch (...) {
        // The file threads are gone: the process is ending.
    }
}

} // namespace pelmo::dmtp
