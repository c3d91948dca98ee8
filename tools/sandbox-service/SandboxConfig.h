#pragma once

#include "RequestCheck.h"

#include <string>

namespace Pelmo::Sandbox {

// The client configuration that points at a running sandbox: the dummy values of the
// repository's sandbox configuration with apiHost replaced by `address`. Throws
// std::runtime_error when the template is unreadable.
std::string clientConfiguration(const std::string& address);

// The signing client id and secret of the sandbox configuration: the service checks
// signatures with the same dummy values the client signs with.
SigningKeys sandboxSigningKeys();

// Writes it readable by the user only, since it holds the (dummy) signing secret.
bool writeClientConfiguration(const std::string& path, const std::string& address);

} // namespace Pelmo::Sandbox
