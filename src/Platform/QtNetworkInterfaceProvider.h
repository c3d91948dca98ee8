#pragma once

#include "Platform/NetworkInterfaceProvider.h"

class QNetworkInterface;

namespace Pelmo::Platform {

// QNetworkInterface on Linux and macOS alike.
class QtNetworkInterfaceProvider : public NetworkInterfaceProvider {
public:
    QList<NetworkInterfaceInfo> interfaces() const override;

    static NetworkInterfaceInfo describe(const QNetworkInterface& networkInterface);
};

} // namespace Pelmo::Platform
