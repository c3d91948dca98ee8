#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/plugins/MsgPermitEventArgs.h"

#include <optional>
#include <string>

namespace pelmo::dmtp {

// The handshake as plugins see it; the members mirror the handshake body (WaitVerify).
class DmtpVerifyEventArgs : public MsgPermitEventArgs {
public:
    std::optional<std::string> Token;
    std::optional<std::string> Id;
    std::optional<pelmo::dmtp::Metadata> Metadata;
};

} // namespace pelmo::dmtp
