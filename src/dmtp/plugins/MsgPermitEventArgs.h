#pragma once

#include "dmtp/plugins/PermitEventArgs.h"

#include <optional>
#include <string>

namespace pelmo::dmtp {

class MsgPermitEventArgs : public PermitEventArgs {
public:
    // A plugin's text for the raiser, such as the reason of a refusal.
    std::optional<std::string> Message;
};

} // namespace pelmo::dmtp
