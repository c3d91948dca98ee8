#pragma once

#include "Platform/NetworkInterfaceInfo.h"

#include <QList>

namespace Pelmo::Platform {

class NetworkInterfaceProvider {
public:
    virtual ~NetworkInterfaceProvider() = default;
    // Every interface, in the order in which the system lists them.
    virtual QList<NetworkInterfaceInfo> interfaces() const = 0;
};

} // namespace Pelmo::Platform
