#pragma once

#include "dmtp/async/AsyncEvent.h"
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/frame/IArrivalWork.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/files/resources/FileResourceLocator.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

namespace pelmo::dmtp {

// A pushed section written while its frame is still arriving. The receive path reports how
// many of the section's bytes are in; a writer on the file threads writes them behind it and
// ends once it has caught up, without handing back to the receive path: only the frame's
// dispatch, which waits until no writer runs, is woken by it. The section's answer writes
// only what is left.
//
// The section's bytes stay where the frame body holds them, which must not move any more; a
// frame that is dropped hands its body over, and the writer stops.
class SectionArrival : public IArrivalWork, public std::enable_shared_from_this<SectionArrival> {
public:
    // `bytes` holds the section's Length bytes as they arrive.
    SectionArrival(std::shared_ptr<FileResourceLocator> locator, const FileSection& section,
                   const std::uint8_t* bytes);

    const std::shared_ptr<FileResourceLocator>& Locator() const { return locator_; }
    const FileSection& Section() const { return section_; }
    // The section's first bytes that are on the disk.
    std::int32_t Written() const;

    // On the receive path: the first `arrived` bytes of the section are in. True when a writer
    // is to be started now, because none runs and at least `step` bytes (or the last ones)
    // wait.
    bool Arrived(std::int32_t arrived, std::int32_t step);
    // After Arrived said so: runs WriteWhatArrived on the file threads. `caller` (the receive
    // path's executor) counts as busy until the writer has ended, as it would while awaiting it.
    void StartWriter(const asio::any_io_executor& caller);
    // The writer: writes what has arrived until nothing waits, or a write fails (which stops
    // the early writing; the answer's own write then reports the error).
    void WriteWhatArrived();
    // A writer that was started could not run at all (the file threads are shut down), which
    // stops the early writing.
    void WriterCouldNotRun() noexcept;
    // Completes once no writer runs.
    asio::awaitable<void> WaitUntilIdle();

    void KeepBody(std::unique_ptr<ByteBlock> body) noexcept override;

private:
    // What was written of a section whose frame was dropped is cut off again, once no writer
    // runs: on this file thread, or posted to one.
    void ForgetWritten() noexcept;
    void PostForgetWritten() noexcept;

    const std::shared_ptr<FileResourceLocator> locator_;
    const FileSection section_;
    const std::uint8_t* const bytes_;
    mutable std::mutex lock_;
    std::int32_t arrived_ = 0;
    std::int32_t written_ = 0;
    bool running_ = false;
    bool stopped_ = false;
    // The frame was dropped before it was whole.
    bool abandoned_ = false;
    // The locator's count of writes after this section's last one.
    std::uint64_t writesSeen_ = 0;
    std::unique_ptr<ByteBlock> keptBody_;
    AsyncEvent idle_{false, true};
};

} // namespace pelmo::dmtp
