#pragma once

#include "dmtp/plugins/MsgPermitEventArgs.h"
#include "dmtp/codec/packages/RouteType.h"
#include "dmtp/codec/packages/RouterPackage.h"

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
