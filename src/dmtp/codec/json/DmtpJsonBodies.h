#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/WaitResult.h"
#include "dmtp/codec/packages/WaitRouterPackage.h"

#include <optional>
#include <string>

namespace pelmo::dmtp {

// The records carried as JSON bodies: handshake, id reset and ping.

// The handshake body (request and response). The token travels in clear by the peer's
// protocol, so these bodies are never logged.
class WaitVerify : public WaitResult {
public:
    std::optional<std::string> Token;
    std::optional<pelmo::dmtp::Metadata> Metadata;
    std::optional<std::string> Id;
};

// The id-reset body.
class WaitSetId : public WaitResult {
public:
    WaitSetId() = default;
    WaitSetId(std::optional<std::string> oldId, std::optional<std::string> newId)
        : OldId(std::move(oldId)), NewId(std::move(newId)) {}

    std::optional<std::string> OldId;
    std::optional<std::string> NewId;
};

// The ping body; travels as JSON, with the router members of its base.
class WaitPing : public WaitRouterPackage {};

} // namespace pelmo::dmtp
