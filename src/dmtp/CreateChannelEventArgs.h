/*
 * Carries a channel number, 0 until set, and shared metadata that may be null.
 */
#pragma once

#include "dmtp/Metadata.h"
#include "dmtp/PluginEventArgs.h"

#include <cstdint>
#include <memory>

namespace pelmo::dmtp {

class CreateChannelEventArgs : public PluginEventArgs {
public:
    std::int32_t ChannelId = 0;
    std::shared_ptr<dmtp::Metadata> Metadata;
};

} // namespace pelmo::dmtp
