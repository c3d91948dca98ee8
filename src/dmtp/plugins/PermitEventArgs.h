#pragma once

#include "dmtp/plugins/PluginEventArgs.h"

namespace pelmo::dmtp {

class PermitEventArgs : public PluginEventArgs {
public:
    // Only a plugin sets it: whatever no plugin permits stays refused.
    bool IsPermitted = false;
};

} // namespace pelmo::dmtp
