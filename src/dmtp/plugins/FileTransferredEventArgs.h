/*
 * Extends the arguments of a starting transfer with the Result of its end.
 */
#pragma once

#include "dmtp/plugins/FileTransferringEventArgs.h"
#include "dmtp/codec/texts/Result.h"

namespace pelmo::dmtp {

class FileTransferredEventArgs : public FileTransferringEventArgs {
public:
    dmtp::Result Result;
};

} // namespace pelmo::dmtp
