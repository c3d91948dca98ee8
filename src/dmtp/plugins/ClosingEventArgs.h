#pragma once

#include "dmtp/plugins/MsgEventArgs.h"

namespace pelmo::dmtp {

// The connection is about to close; Message is the reason.
class ClosingEventArgs : public MsgEventArgs {
public:
    using MsgEventArgs::MsgEventArgs;
};

} // namespace pelmo::dmtp
