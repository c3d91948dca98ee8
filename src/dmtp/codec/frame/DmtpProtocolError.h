#pragma once

#include "dmtp/codec/texts/DmtpErrors.h"

namespace pelmo::dmtp {

// The received stream is not (or no longer) a DMTP frame sequence. Once raised, the stream
// cannot be brought back in step, so the connection must be aborted and opened anew.
class DmtpProtocolError : public DmtpError {
public:
    explicit DmtpProtocolError(const std::string& message) : DmtpError(message) {}
};

} // namespace pelmo::dmtp
