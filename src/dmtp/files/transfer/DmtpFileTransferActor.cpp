/*
 * Sets up the actor and holds the helpers that its dispatch and responders share. SetProtocolFlags
 * fills flags_, which FindMessage searches to turn a received flag back into its row. The
 * connection's actor is locked anew for each log line, so logging does nothing once that actor is
 * gone.
 */
#include "dmtp/files/transfer/DmtpFileTransferActor.h"
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/DmtpLogText.h"

#include <spdlog/logger.h>

namespace pelmo::dmtp {

DmtpFileTransferActor::DmtpFileTransferActor(const std::shared_ptr<dmtp::DmtpActor>& dmtpActor,
                                             std::shared_ptr<IFileResourceController> fileController)
    : PoolExecutor(DmtpThreadPool::Executor()), dmtpActor_(dmtpActor),
      fileController_(std::move(fileController)) {
    if (!dmtpActor) {
        throw ArgumentNull::ForParameter("dmtpActor");
    }
    // The parameter has been moved from by now, so the member is tested.
    if (!fileController_) {
        throw ArgumentNull::ForParameter("fileController");
    }
}

void DmtpFileTransferActor::SetProtocolFlags(std::uint16_t start) {
    for (std::size_t i = 0; i < MessageCount; ++i) {
        // With start 65,530, row 5 gets 65,535 and row 6 wraps to 0.
        flags_[i] = static_cast<std::uint16_t>(start + i);
    }
}

std::optional<DmtpFileTransferActor::Message> DmtpFileTransferActor::FindMessage(std::uint16_t flag) const {
    for (std::size_t i = 0; i < MessageCount; ++i) {
        if (flags_[i] == flag) {
            return static_cast<Message>(i);
        }
    }
    return std::nullopt;
}

void DmtpFileTransferActor::LogDispatchError(std::uint16_t flag, const std::string& message) const {
    if (auto actor = dmtpActor_.lock()) {
        actor->LogDispatchError(flag, message);
    }
}

FileResourceOwner DmtpFileTransferActor::FileOwner() const {
    // The callback captures the weak pointer instead of this, so it stays callable after this
    // actor is destroyed, and it answers false once the connection's actor is gone or offline.
    return {dmtpActor_, [actor = dmtpActor_] {
                const auto alive = actor.lock();
                return alive && alive->Online();
            }};
}

void DmtpFileTransferActor::LogAfterWorkError(Message response, const std::string& message) const {
    auto actor = dmtpActor_.lock();
    auto logger = actor ? actor->Logger() : nullptr;
    if (logger) {
        logger->debug("File-transfer answer with protocol={} not completed: {}", Flag(response),
                      DmtpLogText::Escape(message));
    }
}

} // namespace pelmo::dmtp
