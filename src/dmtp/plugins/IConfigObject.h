#pragma once

#include "dmtp/plugins/PluginSender.h"

namespace pelmo::dmtp {

// An object built from a configuration: the sender of the loaded-configuration event.
class IConfigObject : public virtual PluginSender {};

} // namespace pelmo::dmtp
