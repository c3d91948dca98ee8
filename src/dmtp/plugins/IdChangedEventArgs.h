#pragma once

#include "dmtp/plugins/PluginEventArgs.h"

#include <optional>
#include <string>
#include <utility>

namespace pelmo::dmtp {

// The actor's id changes from OldId to NewId.
class IdChangedEventArgs : public PluginEventArgs {
public:
    IdChangedEventArgs(std::optional<std::string> oldId, std::optional<std::string> newId)
        : OldId(std::move(oldId)), NewId(std::move(newId)) {}

    const std::optional<std::string> OldId;
    const std::optional<std::string> NewId;
};

} // namespace pelmo::dmtp
