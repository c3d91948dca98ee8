/*
 * Hands out a list of network interfaces held in memory, empty by default, instead of asking the
 * system.
 */
#pragma once

#include "Platform/NetworkInterfaceProvider.h"

namespace Pelmo::Platform {

// Test stand-in: serves the interfaces a test describes.
class FakeNetworkInterfaceProvider : public NetworkInterfaceProvider {
public:
    FakeNetworkInterfaceProvider() = default;
    explicit FakeNetworkInterfaceProvider(QList<NetworkInterfaceInfo> interfaces)
        : interfaces_(std::move(interfaces)) {}

    void setInterfaces(QList<NetworkInterfaceInfo> interfaces) { interfaces_ = std::move(interfaces); }
    // Returned by value, so a caller's list stays unchanged after a later setInterfaces.
    QList<NetworkInterfaceInfo> interfaces() const override { return interfaces_; }

private:
    QList<NetworkInterfaceInfo> interfaces_;
};

} // namespace Pelmo::Platform
