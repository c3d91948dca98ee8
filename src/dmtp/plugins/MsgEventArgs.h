/*
 * Carries an optional text through a chain, without the permit flag that MsgPermitEventArgs has.
 */
#pragma once

#include "dmtp/plugins/PluginEventArgs.h"

#include <optional>
#include <string>
#include <utility>

namespace pelmo::dmtp {

class MsgEventArgs : public PluginEventArgs {
public:
    MsgEventArgs() = default;
    explicit MsgEventArgs(std::optional<std::string> message) : Message(std::move(message)) {}

    // No value after default construction, which differs from an empty string.
    std::optional<std::string> Message;
};

} // namespace pelmo::dmtp
