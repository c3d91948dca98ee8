#pragma once

#include "dmtp/codec/packages/WaitRouterPackage.h"

namespace pelmo::dmtp {

// The ping body; travels as JSON, with the router members of its base.
class WaitPing : public WaitRouterPackage {};

} // namespace pelmo::dmtp
