#pragma once

#include "PrinterLinks/MyFilePluginOptions.h"
#include "dmtp/plugins/PluginBase.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginSender.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace Pelmo::PrinterLinks {

// The file plugin of a printer connection: permits every push with a usable name and stores
// it directly in the scans folder, permits pulls of files strictly inside that folder, prints
// each transfer's metadata on standard output, and raises FileReceivedPluginEventArgs (under
// its own class) once a push has completed. Errors are not caught here: the file-transfer
// layer that raised the event turns them into the transfer's failure.
class MyFilePlugin : public pelmo::dmtp::PluginBase,
                     public pelmo::dmtp::IDmtpFileTransferringPlugin,
                     public pelmo::dmtp::IDmtpFileTransferredPlugin,
                     public pelmo::dmtp::IDmtpRoutingPlugin,
                     public virtual pelmo::dmtp::PluginSender,
                     public std::enable_shared_from_this<MyFilePlugin> {
public:
    static constexpr const char* kTransferCompleted = "文件传输完成";
    static constexpr const char* kInvalidFileName = "文件名无效";
    static constexpr const char* kMissingFileInfo = "缺少文件信息";

    using Options = MyFilePluginOptions;

    explicit MyFilePlugin(std::shared_ptr<spdlog::logger> logger, Options options = {});

    // OnLog: called with each text of NotifyUI. Subscribe while the connection is configured.
    void SubscribeOnLog(std::function<void(const std::string&)> subscriber);
    void NotifyUI(const std::string& text);

    asio::awaitable<void> OnDmtpFileTransferring(std::shared_ptr<pelmo::dmtp::IDmtpActorObject> sender,
                                                 pelmo::dmtp::FileTransferringEventArgs& e) override;
    asio::awaitable<void> OnDmtpFileTransferred(std::shared_ptr<pelmo::dmtp::IDmtpActorObject> sender,
                                                pelmo::dmtp::FileTransferredEventArgs& e) override;
    asio::awaitable<void> OnDmtpRouting(std::shared_ptr<pelmo::dmtp::IDmtpActorObject> sender,
                                        pelmo::dmtp::PackageRouterEventArgs& e) override;

    // "Key=…,Value=…" lines, one per entry, control characters escaped.
    static std::string metadataLines(const pelmo::dmtp::Metadata& metadata);

private:
    void permitPull(pelmo::dmtp::FileTransferringEventArgs& e);
    void permitPush(pelmo::dmtp::FileTransferringEventArgs& e);
    std::filesystem::path saveFolder() const;
    void log(const std::string& text) const;

    std::shared_ptr<spdlog::logger> m_logger;
    Options options_;
    std::mutex subscribersLock_;
    std::vector<std::function<void(const std::string&)>> onLog_;
};

} // namespace Pelmo::PrinterLinks
