#pragma once

#include "PrinterLinks/PrinterLinkSettings.h"
#include "dmtp/link/LinkCheckResult.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace pelmo::dmtp {
class SocketConfig;
class TcpDmtpClient;
} // namespace pelmo::dmtp

namespace Pelmo::PrinterLinks {

class FileReceivedPluginEventArgs;

// Where a connection's events go. They are called on the protocol's threads.
struct PrinterLinkHandlers {
    std::function<void(const std::string&)> onFilePluginComplete;
    std::function<void(const FileReceivedPluginEventArgs&)> onFileReceived;
    // The body of a message no protocol layer consumed.
    std::function<void(const std::string&)> onReceivedText;
};

// The configuration of one printer connection: the address, the handshake's token and
// metadata, the connection's logger, and the plugins in their order (file transfer, the file
// plugin, the file-received and received-message delegates, heartbeat, reconnection).
class PrinterLinkConfig {
public:
    // Fails with the protocol library's ArgumentError when `host` makes no usable address.
    static std::shared_ptr<pelmo::dmtp::SocketConfig>
    build(const std::string& userId, const std::string& userName, const std::string& host,
          const PrinterLinkSettings& settings, PrinterLinkHandlers handlers);

    // The reconnection check: alive when a ping is answered; dead when it is not and the link
    // has been quiet for `deadAfter`; otherwise no verdict.
    static asio::awaitable<pelmo::dmtp::LinkCheckResult>
    check(std::shared_ptr<pelmo::dmtp::TcpDmtpClient> client, PrinterLinkSettings settings);

    // Says Close with `reason` and closes the link, within a few seconds; never fails. The
    // caller disposes the client afterwards.
    static asio::awaitable<bool> close(std::shared_ptr<pelmo::dmtp::TcpDmtpClient> client,
                                       std::string reason);

    // The logger a configuration built from `settings` gives its connection.
    static std::shared_ptr<spdlog::logger> loggerOf(const PrinterLinkSettings& settings);
};

} // namespace Pelmo::PrinterLinks
