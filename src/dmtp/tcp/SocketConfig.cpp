/*
 * Fills in a client's configuration and hands the same object back, so that calls can be chained.
 * An address is checked before it is stored: a refused one throws and leaves the earlier address
 * in place.
 */
#include "dmtp/tcp/SocketConfig.h"

#include "dmtp/codec/texts/DmtpErrors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pelmo::dmtp {

SocketConfig& SocketConfigExtension::SetRemoteIPHost(SocketConfig& config, IPHost host) {
    // IPHost keeps the scheme as it was written, so "WSS" has to be lower-cased before it can
    // match the list.
    std::string scheme = host.Scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 4> kSecure{"https", "wss", "ssl", "tls"};
    if (std::find(kSecure.begin(), kSecure.end(), scheme) != kSecure.end()) {
        throw NotSupported("The address '" + host.ToString() +
                           "' asks for a TLS transport, which this client does not provide.");
    }
    config.RemoteIPHost = std::move(host);
    return config;
}

SocketConfig& DmtpConfigExtension::SetDmtpOption(SocketConfig& config, DmtpOption option) {
    config.DmtpOption = std::move(option);
    return config;
}

} // namespace pelmo::dmtp
