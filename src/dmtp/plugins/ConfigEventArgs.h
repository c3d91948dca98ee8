/*
 * Carries a socket configuration to plugins; a forward declaration suffices for the shared
 * pointer.
 */
#pragma once

#include "dmtp/plugins/PluginEventArgs.h"

#include <memory>
#include <utility>

namespace pelmo::dmtp {

class SocketConfig;

class ConfigEventArgs : public PluginEventArgs {
public:
    ConfigEventArgs() = default;
    explicit ConfigEventArgs(std::shared_ptr<SocketConfig> config) : Config(std::move(config)) {}

    // Null after default construction.
    std::shared_ptr<SocketConfig> Config;
};

} // namespace pelmo::dmtp
