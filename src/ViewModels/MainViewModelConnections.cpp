// The printer connections of MainViewModel: opened after each sign-in, one after another.
#include "ViewModels/MainViewModel.h"

#include "Common/LogText.h"
#include "Mvvm/AwaitAsio.h"
#include "Mvvm/FireAndForget.h"
#include "Mvvm/Notice.h"
#include "Services/DmtpClientSet.h"
#include "Services/LogError.h"
#include "ViewModels/FileReceivedPluginEventArgs.h"
#include "ViewModels/PrinterLinkConfig.h"
#include "ViewModels/PrinterTextNotices.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/tcp/BuildClientResult.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <spdlog/spdlog.h>

#include <string_view>
#include <system_error>

namespace Pelmo::ViewModels {

namespace {

using pelmo::dmtp::TcpDmtpClient;
using pelmo::logtext::escapeControls;

// Told to the printers of the earlier user when another user signs in.
constexpr const char* kOtherUserSignedIn = "another user signed in";

std::string escaped(const QString& text) {
    return escapeControls(text.toStdString());
}

// The hosts of a sign-in, in order: its printers' addresses, or else its own printer address.
// None without a user or without the top-level address.
QStringList hostsOf(const Models::MorvaClientLoginResultVo& login) {
    if (login.userId == 0 || login.printerIP.isEmpty())
        return {};
    if (login.printers && !login.printers->empty()) {
        QStringList hosts;
        for (const Models::PrinterItem& printer : *login.printers)
            hosts.append(printer.printerIP);
        return hosts;
    }
    return {login.printerIP};
}

// The start of a UTF-8 text, at most `limit` bytes, never ending inside a character.
std::string_view utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool isSocketError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void MainViewModel::ConnectToServerAsync() {
    emit ConnectToServerRequested();
    Mvvm::fireAndForget(ConnectToServerTask(), "ConnectToServerAsync");
}

QCoro::Task<> MainViewModel::ConnectToServerTask() {
    return connectToServer(QPointer<MainViewModel>(this));
}

QCoro::Task<std::shared_ptr<TcpDmtpClient>> MainViewModel::GetTcpDmtpClient(QString userId, QString userName,
                                                                            QString host) {
    return buildLink(QPointer<MainViewModel>(this), std::move(userId), std::move(userName), std::move(host));
}

std::vector<std::shared_ptr<TcpDmtpClient>> MainViewModel::clients() const {
    std::vector<std::shared_ptr<TcpDmtpClient>> connected;
    for (const auto& entry : m_clients->entries()) {
        if (entry.connectedAtFirst)
            connected.push_back(entry.client);
    }
    return connected;
}

QCoro::Task<> MainViewModel::connectToServer(QPointer<MainViewModel> self) {
    spdlog::info("start connect");
    if (!self)
        co_return;
    const std::optional<Models::MorvaClientLoginResultVo> login = self->signIn_->loginResult;
    const QString userId = login && login->userId != 0 ? QString::number(login->userId) : QString();
    self->linksUserId_ = userId;
    // Links must not go on presenting an earlier user: that user's scans would land here.
    co_await closeLinksOfOtherUsers(self->m_clients, userId);
    if (!self)
        co_return;
    const QStringList hosts = login ? hostsOf(*login) : QStringList();
    for (const QString& host : hosts) {
        co_await buildLink(self, userId, login->name, host);
        // A newer sign-in of another user ends this one's connecting.
        if (!self || self->linksUserId_ != userId)
            co_return;
    }
    emit self->ConnectToServerFinished();
}

QCoro::Task<> MainViewModel::closeLinksOfOtherUsers(std::shared_ptr<Services::DmtpClientSet> clients,
                                                    QString userId) {
    for (const auto& entry : clients->takeOtherUsers(userId)) {
        spdlog::info("Closing the printer link of user {}", escaped(entry.userId));
        co_await Mvvm::awaitAsio(pelmo::dmtp::DmtpThreadPool::Executor(),
                                 PrinterLinkConfig::close(entry.client, kOtherUserSignedIn));
        entry.client->Dispose();
    }
}

QCoro::Task<std::shared_ptr<TcpDmtpClient>>
MainViewModel::buildLink(QPointer<MainViewModel> self, QString userId, QString userName, QString host) {
    if (!self)
        co_return std::shared_ptr<TcpDmtpClient>();
    const std::shared_ptr<Services::DmtpClientSet> clients = self->m_clients;
    const PrinterLinkSettings settings = self->printerLinks_;
    pelmo::dmtp::BuildClientResult result;
    try {
        PrinterLinkHandlers handlers;
        handlers.onFilePluginComplete = &MainViewModel::OnFilePluginComplete;
        handlers.onFileReceived = &MainViewModel::OnFileReceived;
        auto notices = PrinterTextNotices::create(host.toStdString(), [self](const Mvvm::Notice& notice) {
            return self && self->notifications_.show(notice);
        });
        handlers.onReceivedText = [notices](const std::string& text) { OnReceivedText(*notices, text); };
        auto config = PrinterLinkConfig::build(userId.toStdString(), userName.toStdString(),
                                               host.toStdString(), settings, std::move(handlers));
        result = co_await Mvvm::awaitAsio(pelmo::dmtp::DmtpThreadPool::Executor(),
                                          pelmo::dmtp::BuildClientAsync(std::move(config)));
    } catch (...) {
        result.Error = std::current_exception();
    }
    if (result.Client) {
        if (self && self->linksUserId_ != userId) {
            // Another user signed in while this link was connecting.
            result.Client->Dispose();
            co_return std::shared_ptr<TcpDmtpClient>();
        }
        // Kept also when its first connect failed: its reconnection connects it later, and
        // it must be disposed at exit.
        clients->add({result.Client, userId, result.Connected()});
    }
    if (result.Connected()) {
        if (const auto logger = PrinterLinkConfig::loggerOf(settings))
            logger->info("连接成功");
        co_return result.Client;
    }
    if (self)
        self->reportConnectFailure(host, result.Error);
    co_return std::shared_ptr<TcpDmtpClient>();
}

void MainViewModel::reportConnectFailure(const QString& host, std::exception_ptr error) {
    if (isSocketError(error)) {
        Services::logError("连接" + escaped(host) + "失败", error);
        return;
    }
    Services::logError("连接扫描仪" + escaped(host) + "失败", error);
    notifications_.show(
        Mvvm::Notice{.text = QStringLiteral("连接扫描仪") + host + QStringLiteral("失败: 不影响打印"),
                     .kind = Mvvm::NoticeKind::Information});
}

void MainViewModel::OnFilePluginComplete(const std::string& text) {
    try {
        spdlog::info("OnFilePluginComplete: {}", escapeControls(text));
    } catch (...) {
        Services::logError("Failed OnFilePluginComplete");
    }
}

void MainViewModel::OnFileReceived(const FileReceivedPluginEventArgs& args) {
    try {
        spdlog::info("OnFileReceived: {}", escapeControls(args.FileName));
    } catch (...) {
        Services::logError("Failed OnFileReceived");
    }
}

void MainViewModel::OnReceivedText(PrinterTextNotices& notices, const std::string& text) {
    try {
        // A body may be 10 MiB: the log keeps its start and its length, so that one printer
        // cannot push every earlier line out of the log files.
        const std::string_view logged = utf8Prefix(text, kLoggedPeerTextLimit);
        if (logged.size() == text.size())
            spdlog::info("收到服务器回信，内容：{}", escapeControls(text));
        else
            spdlog::info("收到服务器回信，内容：{} [cut, {} bytes in all]", escapeControls(logged),
                         text.size());
        // Four bytes at most per character: enough for the characters shown.
        const std::string_view shown = utf8Prefix(text, 4 * static_cast<std::size_t>(kShownPeerTextLimit));
        notices.offer(
            QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())).left(kShownPeerTextLimit));
    } catch (...) {
        Services::logError("Failed to report a received message");
    }
}

} // namespace Pelmo::ViewModels
