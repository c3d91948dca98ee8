#pragma once

#include "dmtp/MsgPermitEventArgs.h"
#include "dmtp/RouteType.h"
#include "dmtp/RouterPackage.h"

#include <utility>

namespace pelmo::dmtp {

// A request to forward a package to another actor. The package stays the raiser's.
class PackageRouterEventArgs : public MsgPermitEventArgs {
public:
    PackageRouterEventArgs(RouteType routerType, RouterPackage& package)
        : RouterType(std::move(routerType)), Package(package) {}

    const RouteType RouterType;
    RouterPackage& Package;
};

} // namespace pelmo::dmtp
