#pragma once

#include "dmtp/codec/packages/Metadata.h"

#include <chrono>
#include <optional>
#include <string>

namespace pelmo::dmtp {

// What the client presents in its handshake.
struct DmtpOption {
    std::optional<std::string> VerifyToken;
    std::optional<std::string> Id;
    std::optional<dmtp::Metadata> Metadata;
    // Carried for the application; the handshake waits as long as the connect call allows.
    std::chrono::milliseconds VerifyTimeout{3000};
};

} // namespace pelmo::dmtp
