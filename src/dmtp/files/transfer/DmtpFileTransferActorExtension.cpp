/*
 * Hands the lookup to the DmtpActor, with the interface type as its key.
 */
#include "dmtp/files/transfer/DmtpFileTransferActorExtension.h"
#include "dmtp/actor/DmtpActor.h"

namespace pelmo::dmtp {

std::shared_ptr<IDmtpFileTransferActor> GetDmtpFileTransferActor(const DmtpActor& actor) {
    return actor.GetActor<IDmtpFileTransferActor>();
}

} // namespace pelmo::dmtp
