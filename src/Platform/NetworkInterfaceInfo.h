#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace Pelmo::Platform {

// One network interface as the network check sees it.
struct NetworkInterfaceInfo {
    QString name;
    QString description; // human-readable name; on Linux usually the same as the name
    bool isUp = false;   // administratively up and with a working link
    bool isLoopback = false;
    QList<QHostAddress> ipv4Addresses; // in the system's order, loopback ones included

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

} // namespace Pelmo::Platform
