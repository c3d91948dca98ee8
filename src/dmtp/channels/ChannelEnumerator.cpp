/*
 * Hands out a channel's data blocks one at a time, moving each into this object so it outlives the
 * channel's next read; once Dispose has let go of the channel, MoveNext answers false.
 */
#include "dmtp/channels/ChannelEnumerator.h"

#include "dmtp/channels/InternalChannel.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <utility>

namespace pelmo::dmtp {

ChannelEnumerator::ChannelEnumerator(std::shared_ptr<InternalChannel> channel)
    : channel_(std::move(channel)) {}

ChannelEnumerator::~ChannelEnumerator() {
    Dispose();
}

bool ChannelEnumerator::MoveNext() {
    // The old block is released before the call below, which may block for a while.
    current_.reset();
    if (!channel_ || !channel_->MoveNext()) {
        return false;
    }
    current_ = channel_->TakeCurrent();
    return true;
}

void ChannelEnumerator::Reset() {
    throw NotSupported("A channel is read once, forward only: its enumerator cannot be reset.");
}

void ChannelEnumerator::Dispose() {
    current_.reset();
    channel_.reset();
}

} // namespace pelmo::dmtp
