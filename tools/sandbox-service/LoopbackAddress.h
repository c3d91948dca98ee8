#pragma once

#include <string>

namespace Pelmo::Sandbox {

// "localhost", "::1" or an IPv4 address in 127.0.0.0/8: where the sandbox may listen.
bool isLoopbackHost(const std::string& host);

// A dotted IPv4 address in 127.0.0.0/8 and nothing else: the client dials a printer as
// "<address>:7789", which no name and no IPv6 address survives.
bool isLoopbackIPv4(const std::string& address);

} // namespace Pelmo::Sandbox
