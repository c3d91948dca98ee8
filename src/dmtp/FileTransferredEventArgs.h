/*
 * Adds a result to the arguments of the transferring event.
 */
#pragma once

#include "dmtp/FileTransferringEventArgs.h"
#include "dmtp/Result.h"

namespace pelmo::dmtp {

class FileTransferredEventArgs : public FileTransferringEventArgs {
public:
    dmtp::Result Result;
};

} // namespace pelmo::dmtp
