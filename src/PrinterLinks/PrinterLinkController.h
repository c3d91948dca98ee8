#pragma once

#include "Models/MorvaClientLoginResultVo.h"
#include "Mvvm/Notice.h"
#include "PrinterLinks/PrinterLinkSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::dmtp {
class TcpDmtpClient;
}

namespace Pelmo::PrinterLinks {

class DmtpClientSet;
class FileReceivedPluginEventArgs;
class PrinterTextNotices;

// The printer links of the signed-in user: after each sign-in, one link to every printer of
// that sign-in, opened one after another, after the links of any other user were closed. It
// reads no sign-in state of its own; whoever signs in hands the result over.
class PrinterLinkController : public QObject {
public:
    // Runs on the UI thread; false when no window took the notice.
    using ShowNotice = std::function<bool(const Mvvm::Notice& notice)>;

    // A peer's text is shown cut to this many characters: a body may be 10 MiB.
    static constexpr int kShownPeerTextLimit = 500;
    // And logged cut to this many bytes, with its full length.
    static constexpr std::size_t kLoggedPeerTextLimit = 4096;

    // An empty `clients` takes the process's set, which the application disposes at exit.
    PrinterLinkController(std::shared_ptr<DmtpClientSet> clients, PrinterLinkSettings settings,
                          ShowNotice showNotice, QObject* parent = nullptr);
    ~PrinterLinkController() override;

    // Opens the links of `login`'s user to its printers. True once every printer was tried;
    // false when a newer call for another user, or the controller's end, cut it short.
    QCoro::Task<bool> openLinks(std::optional<Models::MorvaClientLoginResultVo> login);
    // Builds, configures and connects one printer link; none when its first connect failed
    // (the link is kept all the same, and its reconnection connects it later).
    QCoro::Task<std::shared_ptr<pelmo::dmtp::TcpDmtpClient>> openLink(QString userId, QString userName,
                                                                      QString host);
    // The links whose first connect succeeded, in the order they were opened.
    std::vector<std::shared_ptr<pelmo::dmtp::TcpDmtpClient>> clients() const;

    // The links' handlers; they run on the protocol's threads and only log (and post).
    static void OnFilePluginComplete(const std::string& text);
    static void OnFileReceived(const FileReceivedPluginEventArgs& args);
    static void OnReceivedText(PrinterTextNotices& notices, const std::string& text);

private:
    static QCoro::Task<bool> runOpenLinks(QPointer<PrinterLinkController> self,
                                          std::optional<Models::MorvaClientLoginResultVo> login);
    static QCoro::Task<std::shared_ptr<pelmo::dmtp::TcpDmtpClient>>
    buildLink(QPointer<PrinterLinkController> self, QString userId, QString userName, QString host);
    static QCoro::Task<> closeLinksOfOtherUsers(std::shared_ptr<DmtpClientSet> clients, QString userId);
    void reportConnectFailure(const QString& host, std::exception_ptr error);

    std::shared_ptr<DmtpClientSet> clients_;
    PrinterLinkSettings settings_;
    ShowNotice showNotice_;
    // The user the newest call opens links for.
    QString linksUserId_;
};

} // namespace Pelmo::PrinterLinks
