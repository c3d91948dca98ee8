#pragma once

#include "dmtp/channels/ChannelLimits.h"
#include "dmtp/channels/ChannelStatus.h"
#include "dmtp/codec/packages/ChannelPackage.h"
#include "dmtp/codec/packages/Metadata.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelmo::dmtp {

class ChannelTable;

// A channel a peer opened on this connection: the blocks it sends queue up here until a
// reader takes them in order. The receive path only appends; a reader runs on a thread of
// its own (never a pool thread, since reading blocks for up to Timeout). One reader at a time.
class InternalChannel {
public:
    // Sending on a channel has no rate limit.
    static constexpr std::int32_t MaxSpeed = std::numeric_limits<std::int32_t>::max();
    static constexpr std::chrono::milliseconds DefaultTimeout{10000};

    enum class Received {
        Queued,
        // Not queued: a data block marked RunNow, or a channel that has been disposed.
        Dropped,
        // Not queued because the channel is full. Answered for the first such package only,
        // so that its owner reports the loss once; later ones answer Dropped.
        OverLimit,
    };

    InternalChannel(std::int32_t id, std::optional<std::string> targetId,
                    std::shared_ptr<dmtp::Metadata> metadata, std::weak_ptr<ChannelTable> owner,
                    ChannelLimits limits);
    ~InternalChannel();
    InternalChannel(const InternalChannel&) = delete;
    InternalChannel& operator=(const InternalChannel&) = delete;

    std::int32_t Id() const { return id_; }
    // The peer to address when the channel was opened through a route; empty otherwise.
    const std::optional<std::string>& TargetId() const { return targetId_; }
    std::shared_ptr<const dmtp::Metadata> Metadata() const { return metadata_; }
    ChannelStatus Status() const { return status_.load(); }
    std::optional<std::string> LastOperationMessage() const;
    std::chrono::system_clock::time_point LastOperationTime() const;
    std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(timeout_.load()); }
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_.store(timeout.count()); }
    std::size_t QueuedPackages() const;

    Received ReceivedData(std::unique_ptr<ChannelPackage> package);

    // Takes the next package: true with a data block in Current, false when the channel
    // ended, was paused, or nothing came within Timeout (then Status is Overtime).
    bool MoveNext();
    // The block of the last MoveNext that answered true; it stays the channel's until the
    // next MoveNext or TakeCurrent.
    const ByteBlock* Current() const { return current_.get(); }
    std::unique_ptr<ByteBlock> TakeCurrent() { return std::move(current_); }
    // Blocks until a package is queued (true) or Timeout passes (false). A channel that
    // ends meanwhile wakes it too (true), so a reader stops at once instead of timing out.
    bool Wait();
    // Drops every queued package and leaves the owner's table.
    void Clear();
    // Once: Clear, then Disposed unless the channel had already ended. Tells the peer nothing.
    void Dispose();

private:
    bool HasEnded() const;
    void SetStatus(ChannelStatus status);
    void DisposeStatus();

    const std::int32_t id_;
    const std::optional<std::string> targetId_;
    const std::shared_ptr<dmtp::Metadata> metadata_;
    const std::weak_ptr<ChannelTable> owner_;
    const ChannelLimits limits_;

    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<ChannelPackage>> queue_;
    std::int64_t queuedBytes_ = 0;
    bool overLimitReported_ = false;
    std::optional<std::string> lastOperationMessage_;
    std::chrono::system_clock::time_point lastOperationTime_;

    std::atomic<ChannelStatus> status_{ChannelStatus::Default};
    std::atomic<std::chrono::milliseconds::rep> timeout_{DefaultTimeout.count()};
    std::atomic<bool> disposed_{false};
    std::unique_ptr<ByteBlock> current_;
};

} // namespace pelmo::dmtp
