#pragma once

#include "dmtp/plugins/ClosingEventArgs.h"

#include <optional>
#include <string>
#include <utility>

namespace pelmo::dmtp {

class ClosedEventArgs : public ClosingEventArgs {
public:
    ClosedEventArgs() = default;
    ClosedEventArgs(bool manual, std::optional<std::string> message)
        : ClosingEventArgs(std::move(message)), Manual(manual) {}

    // The close was asked for locally; the reconnection leaves such a link closed.
    bool Manual = false;
};

} // namespace pelmo::dmtp
