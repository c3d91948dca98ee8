/*
 * Translates Qt's network interfaces into plain NetworkInterfaceInfo records. Each call to
 * interfaces() asks Qt for the list again and passes every entry through describe(), which depends
 * on its argument alone. Nothing is filtered out: interfaces that are down or loopback are flagged
 * and kept.
 */
#include "Platform/QtNetworkInterfaceProvider.h"

#include <QNetworkInterface>

namespace Pelmo::Platform {

NetworkInterfaceInfo QtNetworkInterfaceProvider::describe(const QNetworkInterface& networkInterface) {
    NetworkInterfaceInfo info;
    info.name = networkInterface.name();
    info.description = networkInterface.humanReadableName();
    const auto flags = networkInterface.flags();
    // IsUp alone is the administrative state; IsRunning is the working link that an
    // operational "up" means.
    info.isUp = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
    info.isLoopback = flags.testFlag(QNetworkInterface::IsLoopBack);
    for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
        // IPv6 addresses are skipped, so an interface that has no others is still reported, with
        // an empty list.
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            info.ipv4Addresses.append(entry.ip());
    }
    return info;
}

QList<NetworkInterfaceInfo> QtNetworkInterfaceProvider::interfaces() const {
    QList<NetworkInterfaceInfo> result;
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces())
        result.append(describe(networkInterface));
    return result;
}

} // namespace Pelmo::Platform
