#pragma once

#include "SandboxRoute.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace Pelmo::Sandbox {

// The credentials the service signs with: the same dummy values as the client's sandbox
// configuration.
struct SigningKeys {
    std::string clientId;
    std::string secret;
};

std::string sha256Hex(const std::string& text);

// What the real service checks before it looks at a request: default headers, content
// type, timestamp form, signature, body member order and, on the list and cancel routes,
// the bearer token. Returns why the request is refused, or nothing when it passes; on
// success `body` holds the parsed body of a POST.
std::optional<std::string> checkRequest(Route route, const httplib::Request& request, const SigningKeys& keys,
                                        const std::function<bool(const std::string&)>& isValidToken,
                                        nlohmann::ordered_json& body);

} // namespace Pelmo::Sandbox
