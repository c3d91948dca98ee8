#pragma once

#include "dmtp/channels/ChannelLimits.h"
#include "dmtp/codec/packages/Metadata.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

namespace pelmo::dmtp {

class InternalChannel;

// The channels a peer opened on one connection, by id, within ChannelLimits. Shared with
// its channels (weakly), which leave it when they end.
class ChannelTable : public std::enable_shared_from_this<ChannelTable> {
public:
    enum class Creation {
        Created,
        // The id is taken; the registered channel is left as it is.
        Existed,
        // The connection holds MaxChannels already.
        Full,
    };

    ChannelTable();
    ~ChannelTable();
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;

    ChannelLimits Limits() const;
    // Applies to channels created afterwards.
    void SetLimits(ChannelLimits limits);

    Creation TryCreate(std::int32_t id, std::optional<std::string> targetId,
                       std::shared_ptr<dmtp::Metadata> metadata);
    std::shared_ptr<InternalChannel> Find(std::int32_t id) const;
    std::size_t Count() const;
    // Removes the entry of `id` only while it is `channel`: a channel that ends late must
    // not remove a newer one registered under its id.
    void Remove(std::int32_t id, const InternalChannel* channel);
    // Disposes every channel and empties the table.
    void DisposeAll();
    // A fresh id for a requester that lets the responder choose.
    std::int32_t NewRandomId();

private:
    mutable std::mutex lock_;
    std::unordered_map<std::int32_t, std::shared_ptr<InternalChannel>> channels_;
    ChannelLimits limits_;
    std::mt19937 random_;
};

} // namespace pelmo::dmtp
