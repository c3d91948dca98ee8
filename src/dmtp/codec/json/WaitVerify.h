#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/WaitResult.h"

#include <optional>
#include <string>

namespace pelmo::dmtp {

// The handshake body (request and response). The token travels in clear by the peer's
// protocol, so these bodies are never logged.
class WaitVerify : public WaitResult {
public:
    std::optional<std::string> Token;
    std::optional<pelmo::dmtp::Metadata> Metadata;
    std::optional<std::string> Id;
};

} // namespace pelmo::dmtp
