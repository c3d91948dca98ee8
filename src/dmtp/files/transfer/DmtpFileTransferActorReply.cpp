/*
 * Holds the last steps the request handlers share: packing and sending a reply, and raising the
 * application's callbacks when they are set.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"

namespace pelmo::dmtp {

// Throws when the DmtpActor is gone, so callers need their own handler around it. The ids are
// switched before packing, since the block holds what the package contained at that moment.
asio::awaitable<void> DmtpFileTransferActor::ReplyAsync(Message response, WaitRouterPackage& package,
                                                        std::int32_t capacityHint) {
    auto actor = GetDmtpActor();
    if (!actor) {
        throw NotConnectedError();
    }
    package.SwitchId();
    ByteBlock block(capacityHint);
    package.Package(block);
    co_await actor->SendAsync(Flag(response), block.Memory());
}

// The handler works on the caller's own arguments, so its refusal or changed path is visible once
// this returns.
asio::awaitable<void> DmtpFileTransferActor::RaiseTransferring(FileTransferringEventArgs& e) {
    if (OnFileTransfering) {
        auto raise = OnFileTransfering(GetDmtpActor(), e);
        co_await std::move(raise);
    }
}

asio::awaitable<void> DmtpFileTransferActor::RaiseTransferred(FileTransferredEventArgs& e) {
    if (OnFileTransfered) {
        auto raise = OnFileTransfered(GetDmtpActor(), e);
        co_await std::move(raise);
    }
}

} // namespace pelmo::dmtp
