/*
 * Passes packages from the receive path to a reader through a queue guarded by a mutex and a
 * condition variable. ReceivedData appends and wakes the reader; MoveNext takes the front package
 * or waits for one. A control package changes the status when the reader reaches it, or on arrival
 * if it is marked RunNow. An ended status alone does not discard the queue: the reader drains what
 * is left before the end is reported.
 */
#include "dmtp/channels/InternalChannel.h"

#include "dmtp/channels/ChannelTable.h"

#include <utility>

namespace pelmo::dmtp {

namespace {

// Relies on the numeric order of the enum: Canceled (4), Completed (5) and Disposed (6) are ended,
// Overtime (2) and Paused (3) are not.
bool Ended(ChannelStatus status) {
    return status >= ChannelStatus::Canceled;
}

} // namespace

InternalChannel::InternalChannel(std::int32_t id, std::optional<std::string> targetId,
                                 std::shared_ptr<dmtp::Metadata> metadata, std::weak_ptr<ChannelTable> owner,
                                 ChannelLimits limits)
    : id_(id), targetId_(std::move(targetId)), metadata_(std::move(metadata)), owner_(std::move(owner)),
      limits_(limits), lastOperationTime_(std::chrono::system_clock::now()) {}

InternalChannel::~InternalChannel() {
    Dispose();
}

std::optional<std::string> InternalChannel::LastOperationMessage() const {
    std::lock_guard guard(lock_);
    return lastOperationMessage_;
}

std::chrono::system_clock::time_point InternalChannel::LastOperationTime() const {
    std::lock_guard guard(lock_);
    return lastOperationTime_;
}

std::size_t InternalChannel::QueuedPackages() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

bool InternalChannel::HasEnded() const {
    return Ended(status_.load());
}

void InternalChannel::SetStatus(ChannelStatus status) {
    // The status is atomic, yet it is stored under the lock: otherwise a reader that had just
    // tested the condition but not yet gone to sleep could miss the notification.
    std::lock_guard guard(lock_);
    status_.store(status);
    arrived_.notify_all();
}

void InternalChannel::DisposeStatus() {
    std::lock_guard guard(lock_);
    if (status_.load() <= ChannelStatus::Paused) {
        status_.store(ChannelStatus::Disposed);
    }
    arrived_.notify_all();
}

InternalChannel::Received InternalChannel::ReceivedData(std::unique_ptr<ChannelPackage> package) {
    std::lock_guard guard(lock_);
    // Dispose sets this flag before Clear takes the lock, so a package is either refused here or
    // queued early enough for Clear to drop it.
    if (disposed_.load()) {
        return Received::Dropped;
    }
    lastOperationTime_ = std::chrono::system_clock::now();
    // A control package marked RunNow takes effect ahead of the data still queued, then goes on to
    // the queue as well. Its status change stands even if the limits below refuse it.
    if (package->RunNow) {
        switch (package->Type()) {
        case ChannelDataType::Complete:
            lastOperationMessage_ = package->Message;
            status_.store(ChannelStatus::Completed);
            break;
        case ChannelDataType::Cancel:
            lastOperationMessage_ = package->Message;
            status_.store(ChannelStatus::Canceled);
            break;
        case ChannelDataType::Dispose:
            // Written out here because DisposeStatus would lock the same non-recursive mutex
            // again.
            if (status_.load() <= ChannelStatus::Paused) {
                status_.store(ChannelStatus::Disposed);
            }
            break;
        case ChannelDataType::Pause:
            lastOperationMessage_ = package->Message;
            status_.store(ChannelStatus::Paused);
            break;
        default:
            return Received::Dropped;
        }
        arrived_.notify_all();
    }
    const auto size = package->PayloadSize();
    // Reaching a limit exactly is allowed: with a cap of 1024 packages the 1024th is queued and
    // the next refused. The reported flag stays set after the reader has made room.
    if (queue_.size() >= static_cast<std::size_t>(limits_.MaxQueuedPackages) ||
        queuedBytes_ + size > limits_.MaxQueuedBytes) {
        if (overLimitReported_) {
            return Received::Dropped;
        }
        overLimitReported_ = true;
        return Received::OverLimit;
    }
    queuedBytes_ += size;
    queue_.push_back(std::move(package));
    arrived_.notify_all();
    return Received::Queued;
}

bool InternalChannel::MoveNext() {
    for (;;) {
        std::unique_ptr<ChannelPackage> package;
        {
            std::lock_guard guard(lock_);
            if (queue_.empty() && HasEnded()) {
                return false;
            }
            if (!queue_.empty()) {
                package = std::move(queue_.front());
                queue_.pop_front();
                queuedBytes_ -= package->PayloadSize();
            }
        }
        // Handled after the lock is released, since SetStatus and Clear take it themselves.
        if (package) {
            switch (package->Type()) {
            case ChannelDataType::Data:
                current_ = std::move(package->Data);
                return true;
            case ChannelDataType::Complete:
                SetStatus(ChannelStatus::Completed);
                Clear();
                return false;
            case ChannelDataType::Cancel:
                SetStatus(ChannelStatus::Canceled);
                Clear();
                return false;
            case ChannelDataType::Dispose:
                Clear();
                DisposeStatus();
                return false;
            case ChannelDataType::Pause:
                // The queue stays: a later read goes on after the pause.
                SetStatus(ChannelStatus::Paused);
                return false;
            default:
                return false;
            }
        }
        // True leads back to the top, where the queue is looked at again. Overtime does not count
        // as ended, so a later MoveNext can still take packages that arrive.
        if (!Wait()) {
            SetStatus(ChannelStatus::Overtime);
            return false;
        }
    }
}

bool InternalChannel::Wait() {
    std::unique_lock guard(lock_);
    // The condition is tested before sleeping and after each wake-up, so a package queued earlier
    // returns at once and a spurious wake-up does not.
    return arrived_.wait_for(guard, Timeout(), [this] { return !queue_.empty() || HasEnded(); });
}

void InternalChannel::Clear() {
    std::deque<std::unique_ptr<ChannelPackage>> dropped;
    {
        std::lock_guard guard(lock_);
        dropped.swap(queue_);
        queuedBytes_ = 0;
    }
    // The dropped blocks go back to their pool here, outside the lock.
    dropped.clear();
    // The table may hold the last other reference, so whoever calls a method that ends here needs
    // a shared_ptr of its own, or the channel is destroyed while that method runs.
    if (auto owner = owner_.lock()) {
        owner->Remove(id_, this);
    }
}

void InternalChannel::Dispose() {
    // The exchange lets one caller through, so an explicit Dispose followed by the destructor
    // cleans up once.
    if (disposed_.exchange(true)) {
        return;
    }
    // The destructor comes through here, and an exception leaving it would terminate the process.
    try {
        Clear();
        DisposeStatus();
    } catch (...) {
    }
}

} // namespace pelmo::dmtp
