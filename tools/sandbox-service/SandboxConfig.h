#pragma once

#include "RequestCheck.h"

#include <string>

namespace Pelmo::Sandbox {

// What a run of the demo program makes for itself instead of taking the template's values.
struct RunValues {
    std::string dmtpVerifyToken; // empty: the template's
    std::string updatePublicKey; // base64 of the raw Ed25519 key; empty: none, no update is taken
};

// The client configuration that points at a running sandbox: the dummy values of the
// repository's sandbox configuration with every address (API, update feed, web pages,
// QR-connect page, redirect page) on `address`, and the run's own values where given.
// Throws std::runtime_error when the template is unreadable.
std::string clientConfiguration(const std::string& address, const RunValues& values = {});

// The signing client id and secret of the sandbox configuration: the service checks
// signatures with the same dummy values the client signs with.
SigningKeys sandboxSigningKeys();

// Writes it readable by the user only, since it holds the (dummy) signing secret.
bool writeClientConfiguration(const std::string& path, const std::string& address,
                              const RunValues& values = {});

} // namespace Pelmo::Sandbox
