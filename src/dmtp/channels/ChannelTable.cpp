/*
 * Registers channels by id in a map under one mutex and decides whether another may join. The map
 * holds strong references while each channel gets a weak one back, so a channel that ends can ask
 * for its own removal without keeping the table alive. Remove and DisposeAll take entries out
 * under the mutex but let go of them after it, because a channel's cleanup calls back into Remove.
 */
#include "dmtp/channels/ChannelTable.h"

#include "dmtp/channels/InternalChannel.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pelmo::dmtp {

ChannelTable::ChannelTable() : random_(std::random_device{}()) {}

ChannelTable::~ChannelTable() {
    DisposeAll();
}

ChannelLimits ChannelTable::Limits() const {
    std::lock_guard guard(lock_);
    return limits_;
}

void ChannelTable::SetLimits(ChannelLimits limits) {
    std::lock_guard guard(lock_);
    limits_ = limits;
}

ChannelTable::Creation ChannelTable::TryCreate(std::int32_t id, std::optional<std::string> targetId,
                                               std::shared_ptr<dmtp::Metadata> metadata) {
    std::lock_guard guard(lock_);
    if (channels_.contains(id)) {
        return Creation::Existed;
    }
    // A negative cap counts as 0, as the cast would otherwise make it huge. With a cap of 8, the
    // ninth channel is refused.
    if (channels_.size() >= static_cast<std::size_t>(std::max(limits_.MaxChannels, 0))) {
        return Creation::Full;
    }
    // The weak reference is empty unless a shared_ptr owns this table, and the channel could then
    // not remove itself.
    auto channel = std::make_shared<InternalChannel>(id, std::move(targetId), std::move(metadata),
                                                     weak_from_this(), limits_);
    channels_.emplace(id, std::move(channel));
    return Creation::Created;
}

std::shared_ptr<InternalChannel> ChannelTable::Find(std::int32_t id) const {
    std::lock_guard guard(lock_);
    const auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : found->second;
}

std::size_t ChannelTable::Count() const {
    std::lock_guard guard(lock_);
    return channels_.size();
}

void ChannelTable::Remove(std::int32_t id, const InternalChannel* channel) {
    std::shared_ptr<InternalChannel> removed;
    {
        std::lock_guard guard(lock_);
        const auto found = channels_.find(id);
        if (found == channels_.end() || found->second.get() != channel) {
            return;
        }
        removed = std::move(found->second);
        channels_.erase(found);
    }
    // Released outside the lock: the last release disposes the channel, which removes itself.
}

void ChannelTable::DisposeAll() {
    std::unordered_map<std::int32_t, std::shared_ptr<InternalChannel>> channels;
    {
        std::lock_guard guard(lock_);
        // Emptying the map first means the Remove that each Dispose triggers finds the mutex free
        // and its id gone.
        channels.swap(channels_);
    }
    for (auto& [id, channel] : channels) {
        channel->Dispose();
    }
}

std::int32_t ChannelTable::NewRandomId() {
    std::lock_guard guard(lock_);
    // The generator changes with each draw, hence the lock. The id is not compared with the map;
    // TryCreate answers Existed on a clash.
    return std::uniform_int_distribution<std::int32_t>(0, std::numeric_limits<std::int32_t>::max())(random_);
}

} // namespace pelmo::dmtp
