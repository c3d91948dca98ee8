/*
 * Tells loopback hosts from others by exact name or by parsing dotted IPv4 text.
 */
#include "LoopbackAddress.h"

#include <arpa/inet.h>

namespace Pelmo::Sandbox {

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || isLoopbackIPv4(host);
}

bool isLoopbackIPv4(const std::string& address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

} // namespace Pelmo::Sandbox
