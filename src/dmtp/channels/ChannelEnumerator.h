#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"

#include <memory>

namespace pelmo::dmtp {

class InternalChannel;

// Reads a channel block by block. Each block it yields is its own until the next MoveNext,
// which releases it, as does the end of the enumerator. It reads forward only.
class ChannelEnumerator {
public:
    explicit ChannelEnumerator(std::shared_ptr<InternalChannel> channel);
    ~ChannelEnumerator();
    ChannelEnumerator(const ChannelEnumerator&) = delete;
    ChannelEnumerator& operator=(const ChannelEnumerator&) = delete;

    // Blocks as InternalChannel::MoveNext does.
    bool MoveNext();
    // The block of the last MoveNext that answered true; null before the first and after
    // the end.
    const ByteBlock* Current() const { return current_.get(); }
    // Fails with NotSupported: a channel cannot be read twice.
    [[noreturn]] void Reset();
    void Dispose();

private:
    std::shared_ptr<InternalChannel> channel_;
    std::unique_ptr<ByteBlock> current_;
};

} // namespace pelmo::dmtp
