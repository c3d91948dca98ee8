#pragma once

#include "dmtp/files/transfer/IDmtpFileTransferActor.h"

#include <memory>

namespace pelmo::dmtp {

class DmtpActor;

// The file-transfer actor registered on `actor`, or null when none is.
std::shared_ptr<IDmtpFileTransferActor> GetDmtpFileTransferActor(const DmtpActor& actor);

} // namespace pelmo::dmtp
