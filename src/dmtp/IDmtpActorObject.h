#pragma once

#include "dmtp/PluginSender.h"

namespace pelmo::dmtp {

// An object that owns a DMTP actor: the sender of every DMTP plugin event. The owner of
// the actor adds the accessor to it.
class IDmtpActorObject : public virtual PluginSender {};

} // namespace pelmo::dmtp
