#pragma once

#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/plugins/PluginEventArgs.h"

namespace pelmo::dmtp {

// A received message that no protocol layer consumed. The raiser owns the message and
// releases its body after the raise, so plugins must not keep a reference to it.
class DmtpMessageEventArgs : public PluginEventArgs {
public:
    explicit DmtpMessageEventArgs(dmtp::DmtpMessage& message) : DmtpMessage(message) {}

    dmtp::DmtpMessage& DmtpMessage;
};

} // namespace pelmo::dmtp
