#pragma once

#include "dmtp/codec/packages/IPackage.h"

namespace pelmo::dmtp {

// Base class of the binary packages.
class PackageBase : public IPackage {};

} // namespace pelmo::dmtp
