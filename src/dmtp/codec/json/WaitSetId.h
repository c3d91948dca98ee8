/*
 * Carries the old and new id of an id reset beside the members inherited from WaitResult; either
 * id may be absent.
 */
#pragma once

#include "dmtp/codec/packages/WaitResult.h"

#include <optional>
#include <string>

namespace pelmo::dmtp {

// The id-reset body.
class WaitSetId : public WaitResult {
public:
    WaitSetId() = default;
    WaitSetId(std::optional<std::string> oldId, std::optional<std::string> newId)
        : OldId(std::move(oldId)), NewId(std::move(newId)) {}

    std::optional<std::string> OldId;
    std::optional<std::string> NewId;
};

} // namespace pelmo::dmtp
