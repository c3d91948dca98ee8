#pragma once

#include "Models/PrinterItem.h"
#include "Mvvm/AsyncCommand.h"
#include "Mvvm/Command.h"
#include "Mvvm/MessageBus.h"
#include "Services/SignInState.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace Pelmo::Platform {
class UrlOpener;
}

namespace Pelmo::ViewModels {

// The printers page: the printers of the sign-in (or samples when it names none) and the
// help for adding one to macOS as an SMB printer.
class PrintersViewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList Printers READ printerList CONSTANT)
    // Shown as plain text only: it is built from a printer address the service sent.
    Q_PROPERTY(QString MacPrinterUri READ macPrinterUri NOTIFY MacPrinterUriChanged)
    Q_PROPERTY(bool ShowMacHelp READ showMacHelp NOTIFY ShowMacHelpChanged)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* AddPrinter READ addPrinter CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::Command* OpenMacHelpPage READ openMacHelpPage CONSTANT)

public:
    static constexpr const char* kNoHelpText = "抱歉，暂无添加打印机教程，请自行添加";
    static constexpr const char* kLookAtPrinterText = "请前往打印机屏幕，查看右下角的IP地址";
    static constexpr const char* kHelpPagePath = "/help/add-printer-mac.html";
    static constexpr std::chrono::milliseconds kAddPrinterPause{1000};

    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // Anything left empty takes the application's own: the process-wide bus, the desktop's
    // URL opener, a real timer, and the application's main window.
    struct Dependencies {
        Mvvm::MessageBus* bus = nullptr; // must outlive the view model
        std::shared_ptr<Platform::UrlOpener> urlOpener;
        Wait wait;
        std::function<bool()> hasMainWindow;
        // Whose printers the page lists; the sample rows when empty or nobody signed in.
        std::shared_ptr<const Services::SignInState> signIn;
    };

    explicit PrintersViewViewModel(QObject* parent = nullptr);
    explicit PrintersViewViewModel(Dependencies dependencies, QObject* parent = nullptr);

    const std::vector<Models::PrinterItem>& printers() const { return printers_; }
    QVariantList printerList() const;
    QString macPrinterUri() const { return macPrinterUri_; }
    bool showMacHelp() const { return showMacHelp_; }
    Mvvm::AsyncCommand* addPrinter() const { return addPrinter_; }
    Mvvm::Command* openMacHelpPage() const { return openMacHelpPage_; }

    // The add-printer command's work: `address` is a share path \\host\name or a name.
    QCoro::Task<> TryAddPrinter(QString address);
    void MacOSOpenHelp();

signals:
    void MacPrinterUriChanged();
    void ShowMacHelpChanged();

private:
    static QCoro::Task<> pauseAfterAdd(Wait wait);

    void setMacPrinterUri(const QString& value);
    void setShowMacHelp(bool value);

    Mvvm::MessageBus* bus_;
    std::shared_ptr<Platform::UrlOpener> urlOpener_;
    Wait wait_;
    std::function<bool()> hasMainWindow_;

    std::vector<Models::PrinterItem> printers_;
    QString macPrinterUri_ = QStringLiteral("");
    bool showMacHelp_ = false;
    Mvvm::AsyncCommand* addPrinter_;
    Mvvm::Command* openMacHelpPage_;
};

} // namespace Pelmo::ViewModels
