#pragma once

#include "dmtp/plugins/PluginSender.h"

#include <memory>

namespace pelmo::dmtp {

class DmtpActor;

// An object that owns a DMTP actor: the sender of every DMTP plugin event. The owner of
// the actor adds the accessor to it.
class IDmtpActorObject : public virtual PluginSender {
public:
    // The actor of the connection; null for senders that own none.
    virtual std::shared_ptr<DmtpActor> GetDmtpActor() const { return nullptr; }
};

} // namespace pelmo::dmtp
