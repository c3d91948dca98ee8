#include "ViewModels/PrintersViewViewModel.h"

#include "Mvvm/AssignIfChanged.h"
#include "Platform/DesktopUrlOpener.h"
#include "Services/AppConfig.h"
#include "ViewModels/BusTopics.h"

#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

#include <QCoroTimer>

#include <spdlog/spdlog.h>

namespace Pelmo::ViewModels {

namespace {

const QString kShareMark = QStringLiteral("\\\\");

// A precise timer: Qt's default coarse one may fire up to 5 % early.
QCoro::Task<> timerWait(std::chrono::milliseconds delay) {
    // The timer lives in the coroutine frame, so it survives the suspension and goes away when the
    // wait ends.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await &timer;
}

// Gives TryAddPrinter, which is not a coroutine itself, a finished task to return when there is
// nothing to wait for.
QCoro::Task<> completed() {
    co_return;
}

// A window of the desktop lifetime that is not a pop-up or a dialog's child: the pages live
// in it, and the browser is opened on its behalf.
bool applicationHasMainWindow() {
    // The cast yields null both without an application object and for a console-only one; in
    // neither case are there windows to look through.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](const QWindow* window) {
        return window->type() == Qt::Window && !window->transientParent();
    });
}

std::vector<Models::PrinterItem> rowsOfSignIn(const Services::SignInState* signIn) {
    // Stays null when nobody signed in or the sign-in holds no result, so those cases share the
    // sample rows with a missing or empty printer list.
    const auto* result = signIn && signIn->loginResult ? &*signIn->loginResult : nullptr;
    if (!result || !result->printers || result->printers->empty())
        return Models::PrinterItem::Printers();
    std::vector<Models::PrinterItem> rows;
    rows.reserve(result->printers->size());
    // Only the name and the address are taken over; the third argument is 0 for each row.
    for (const Models::PrinterItem& printer : *result->printers)
        rows.emplace_back(printer.printerName, printer.printerIP, 0);
    return rows;
}

} // namespace

PrintersViewViewModel::PrintersViewViewModel(QObject* parent)
    : PrintersViewViewModel(Dependencies{}, parent) {}

// The rows are copied out of the sign-in once and the sign-in is not kept, so showing another
// account's printers takes a new view model.
PrintersViewViewModel::PrintersViewViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), bus_(dependencies.bus ? dependencies.bus : &Mvvm::MessageBus::current()),
      urlOpener_(std::move(dependencies.urlOpener)), wait_(std::move(dependencies.wait)),
      hasMainWindow_(std::move(dependencies.hasMainWindow)),
      printers_(rowsOfSignIn(dependencies.signIn.get())) {
    if (!urlOpener_)
        urlOpener_ = std::make_shared<Platform::DesktopUrlOpener>();
    if (!wait_)
        wait_ = &timerWait;
    if (!hasMainWindow_)
        hasMainWindow_ = &applicationHasMainWindow;
    addPrinter_ = new Mvvm::AsyncCommand(
        [this](const QVariant& address) { return TryAddPrinter(address.toString()); }, this);
    openMacHelpPage_ = new Mvvm::Command([this](const QVariant&) { MacOSOpenHelp(); }, {}, this);
}

QVariantList PrintersViewViewModel::printerList() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(printers_.size()));
    for (const Models::PrinterItem& printer : printers_)
        list.append(QVariant::fromValue(printer));
    return list;
}

QCoro::Task<> PrintersViewViewModel::TryAddPrinter(QString address) {
    if (address.startsWith(kShareMark)) {
        const QString rest = address.mid(kShareMark.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('\\'));
        // A host without a share name cannot form a printer address: the toast is sent, and the
        // help panel and its text stay as they were.
        if (slash < 0) {
            bus_->send<QString>(QString::fromUtf8(kNoHelpText), BusTopics::Toast);
            return completed();
        }
        // Only the backslash after the host becomes a slash; the share keeps the rest as it is.
        setMacPrinterUri(QStringLiteral("smb://") + rest.left(slash) + QLatin1Char('/') +
                         rest.mid(slash + 1));
    } else {
        setMacPrinterUri(QString::fromUtf8(kLookAtPrinterText));
    }
    setShowMacHelp(true);
    // The pause owns a copy of the wait, so the page may go while it runs.
    return pauseAfterAdd(wait_);
}

QCoro::Task<> PrintersViewViewModel::pauseAfterAdd(Wait wait) {
    co_await wait(kAddPrinterPause);
}

void PrintersViewViewModel::MacOSOpenHelp() {
    if (!hasMainWindow_())
        return;
    const auto& config = Services::AppConfig::current();
    if (!config) {
        spdlog::warn("No installation configuration; the help page for adding a printer cannot open");
        return;
    }
    QString host = config->webHost;
    // The help path starts with a slash of its own, so `host//` has to become `host` first. An
    // empty host ends the loop at once.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    urlOpener_->open(QUrl(host + QLatin1String(kHelpPagePath)));
}

void PrintersViewViewModel::setMacPrinterUri(const QString& value) {
    Mvvm::setAndNotify(macPrinterUri_, value, this, &PrintersViewViewModel::MacPrinterUriChanged);
}

void PrintersViewViewModel::setShowMacHelp(bool value) {
    Mvvm::setAndNotify(showMacHelp_, value, this, &PrintersViewViewModel::ShowMacHelpChanged);
}

} // namespace Pelmo::ViewModels
