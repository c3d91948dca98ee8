/*
 * Builds the client's configuration from a JSON template compiled into the program, and reads the
 * signing keys from that same template, so client and service agree on them. Each call parses the
 * template anew, so changes made for one run don't reach the next.
 */
#include "SandboxConfig.h"

#include "SandboxConfigTemplate.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace Pelmo::Sandbox {

namespace {

nlohmann::ordered_json configTemplate() {
    auto config = nlohmann::ordered_json::parse(kSandboxConfigTemplate, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        throw std::runtime_error("the sandbox configuration template is not a JSON object");
    return config;
}

} // namespace

SigningKeys sandboxSigningKeys() {
    const auto config = configTemplate();
    return {config.value("signClientId", std::string()), config.value("signSecret", std::string())};
}

std::string clientConfiguration(const std::string& address, const RunValues& values) {
    auto config = configTemplate();
    // Assignment replaces the template's value, or adds the member where the template has none.
    for (const char* host : {"apiHost", "updateFeedHost", "webHost", "wechatOpenPlatformHost"})
        config[host] = address;
    config["wechatRedirectUri"] = address + "/wx-ok.html";
    // An empty run value leaves the template's member as it is, instead of blanking it.
    if (!values.dmtpVerifyToken.empty())
        config["dmtpVerifyToken"] = values.dmtpVerifyToken;
    if (!values.updatePublicKey.empty())
        config["updatePublicKey"] = values.updatePublicKey;
    return config.dump(2) + "\n";
}

bool writeClientConfiguration(const std::string& path, const std::string& address, const RunValues& values) {
    const std::string text = clientConfiguration(address, values);
    // O_TRUNC drops older content, so a shorter configuration leaves no tail of a longer one
    // behind it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take fewer bytes than asked, so each round goes on from where the last one
        // stopped.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return ::close(fd) == 0;
}

} // namespace Pelmo::Sandbox
