/*
 * Decides on file transfers with the printer and reports their end. OnDmtpFileTransferring() hands
 * each request to permitPull() or permitPush(), which answer by setting fields of the event, such
 * as the path to use. OnDmtpFileTransferred() logs the outcome and, after a successful push, first
 * tells the log subscribers and then raises the received event through the plugin manager. The
 * handlers end with InvokeNext(), which passes the event on along the chain.
 */
#include "PrinterLinks/MyFilePlugin.h"

#include "Common/LogText.h"
#include "Platform/Paths.h"
#include "PrinterLinks/FileReceivedPluginEventArgs.h"
#include "PrinterLinks/ScanFileName.h"
#include "PrinterLinks/ScanPullGuard.h"
#include "dmtp/plugins/PluginManager.h"

#include <QFile>

#include <spdlog/logger.h>

#include <cstdio>

namespace Pelmo::PrinterLinks {

namespace {

using pelmo::dmtp::TransferType;
using pelmo::logtext::escapeControls;

const char* typeName(TransferType type) {
    switch (type) {
    case TransferType::Push:
        return "Push";
    case TransferType::Pull:
        return "Pull";
    case TransferType::SmallPush:
        return "SmallPush";
    case TransferType::SmallPull:
        return "SmallPull";
    }
    return "Unknown";
}

bool isPull(TransferType type) {
    return type == TransferType::Pull || type == TransferType::SmallPull;
}

std::string fileNameOf(const pelmo::dmtp::FileTransferringEventArgs& e) {
    return e.FileInfo && e.FileInfo->Name ? *e.FileInfo->Name : std::string();
}

// Several links transfer at once: one write per transfer keeps its lines together.
void writeStandardOutput(std::string_view lines) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}

} // namespace

MyFilePlugin::MyFilePlugin(std::shared_ptr<spdlog::logger> logger, Options options)
    : m_logger(std::move(logger)), options_(std::move(options)) {
    // Filled in once here, so OnDmtpFileTransferring() can call it without a check; the body reads
    // options_ because the parameter has been moved from.
    if (!options_.standardOutput)
        options_.standardOutput = &writeStandardOutput;
}

void MyFilePlugin::SubscribeOnLog(std::function<void(const std::string&)> subscriber) {
    std::lock_guard guard(subscribersLock_);
    onLog_.push_back(std::move(subscriber));
}

void MyFilePlugin::NotifyUI(const std::string& text) {
    std::vector<std::function<void(const std::string&)>> subscribers;
    {
        std::lock_guard guard(subscribersLock_);
        // Copied so that the calls run without the lock: a subscriber may call SubscribeOnLog() or
        // NotifyUI() itself, which would otherwise deadlock.
        subscribers = onLog_;
    }
    for (const auto& subscriber : subscribers)
        subscriber(text);
}

std::string MyFilePlugin::metadataLines(const pelmo::dmtp::Metadata& metadata) {
    std::string lines;
    for (const auto& [key, value] : metadata) {
        // A null value prints like an empty one. The pair UserId and 7 gives Key=UserId,Value=7;
        // escaping keeps a line feed in a value from starting a false line.
        lines +=
            "Key=" + escapeControls(key) + ",Value=" + escapeControls(value.value_or(std::string())) + "\n";
    }
    return lines;
}

std::filesystem::path MyFilePlugin::saveFolder() const {
    // Asked anew at each transfer, so a changed folder takes effect without a new connection.
    if (options_.saveFolder)
        return options_.saveFolder();
    return std::filesystem::path(QFile::encodeName(Platform::Paths::scansDirectory()).toStdString());
}

void MyFilePlugin::log(const std::string& text) const {
    // The text is an argument and not the format string, since braces in a peer's file name would
    // be read as placeholders.
    if (m_logger)
        m_logger->info("{}", text);
}

asio::awaitable<void> MyFilePlugin::OnDmtpFileTransferring(std::shared_ptr<pelmo::dmtp::IDmtpActorObject>,
                                                           pelmo::dmtp::FileTransferringEventArgs& e) {
    if (e.Metadata && !e.Metadata->Empty())
        options_.standardOutput(metadataLines(*e.Metadata));
    if (isPull(e.TransferType))
        permitPull(e);
    else
        permitPush(e);
    co_await e.InvokeNext();
}

void MyFilePlugin::permitPull(pelmo::dmtp::FileTransferringEventArgs& e) {
    const std::string resource = e.ResourcePath.value_or(std::string());
    log(std::string("请求Pull文件，类型=") + typeName(e.TransferType) +
        "，文件名=" + escapeControls(resource));
    // The resolved path replaces the peer's before the pull is permitted. Without a result,
    // IsPermitted and ResourcePath stay as they came.
    if (const auto inside = ScanPullGuard::resolve(saveFolder(), resource)) {
        e.ResourcePath = inside->string();
        e.IsPermitted = true;
    }
}

void MyFilePlugin::permitPush(pelmo::dmtp::FileTransferringEventArgs& e) {
    log(std::string("请求Push文件，类型=") + typeName(e.TransferType) +
        "，文件名=" + escapeControls(fileNameOf(e)));
    if (!e.FileInfo) {
        e.IsPermitted = false;
        e.Message = kMissingFileInfo;
        return;
    }
    // SavePath is built from the name returned here, not from the peer's text; a refusal carries
    // its reason in Message.
    const auto name = ScanFileName::fromPeerName(fileNameOf(e));
    if (!name) {
        e.IsPermitted = false;
        e.Message = kInvalidFileName;
        return;
    }
    const std::filesystem::path folder = saveFolder();
    // Does nothing when the folder exists; a failure throws before the push is permitted.
    std::filesystem::create_directories(folder);
    e.SavePath = (folder / *name).string();
    e.IsPermitted = true;
}

asio::awaitable<void> MyFilePlugin::OnDmtpFileTransferred(std::shared_ptr<pelmo::dmtp::IDmtpActorObject>,
                                                          pelmo::dmtp::FileTransferredEventArgs& e) {
    const std::string result = escapeControls(e.Result.ToString());
    if (isPull(e.TransferType)) {
        log(std::string("结束Pull文件，类型=") + typeName(e.TransferType) +
            "，文件名=" + escapeControls(e.ResourcePath.value_or(std::string())) + "，结果=" + result);
    } else {
        const std::string name = fileNameOf(e);
        log(std::string("结束Push文件，类型=") + typeName(e.TransferType) +
            "，文件名=" + escapeControls(name) + "，结果=" + result);
        if (e.Result.IsSuccess()) {
            NotifyUI(kTransferCompleted);
            if (const auto manager = GetPluginManager()) {
                // Lives in this coroutine's frame while the raise is awaited, so the handlers'
                // reference to it stays valid. It carries the printer's name for the file, which
                // can differ from the stored one.
                FileReceivedPluginEventArgs received;
                received.FileName = name;
                co_await manager->RaiseAsync<MyFilePlugin>(shared_from_this(), received);
            }
        }
    }
    co_await e.InvokeNext();
}

asio::awaitable<void> MyFilePlugin::OnDmtpRouting(std::shared_ptr<pelmo::dmtp::IDmtpActorObject>,
                                                  pelmo::dmtp::PackageRouterEventArgs& e) {
    // Set for every router type; the type is only logged.
    e.IsPermitted = true;
    log("路由类型：" + escapeControls(e.RouterType.ToString()));
    co_await e.InvokeNext();
}

} // namespace Pelmo::PrinterLinks
