/*
 * Hands plugins a channel's id and metadata.
 */
#pragma once

#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/plugins/PluginEventArgs.h"

#include <cstdint>
#include <memory>

namespace pelmo::dmtp {

class CreateChannelEventArgs : public PluginEventArgs {
public:
    std::int32_t ChannelId = 0;
    // Null until set; the qualified type avoids a clash with the member's name.
    std::shared_ptr<dmtp::Metadata> Metadata;
};

} // namespace pelmo::dmtp
