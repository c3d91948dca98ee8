/*
 * Carries a handshake's token, id and metadata to the hooks, whose changes the actor reads back.
 */
#pragma once

#include "dmtp/MsgPermitEventArgs.h"

#include <memory>
#include <optional>
#include <string>

namespace pelmo::dmtp {

class Metadata;

class DmtpVerifyEventArgs : public MsgPermitEventArgs {
public:
    std::optional<std::string> Token;
    std::optional<std::string> Id;
    std::shared_ptr<dmtp::Metadata> Metadata;
};

} // namespace pelmo::dmtp
