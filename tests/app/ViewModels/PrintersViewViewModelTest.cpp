/*
 * Drives the printers page view model through its commands, its coroutine and its row list, and
 * checks the address it shows, the toasts it sends and the web page it opens. The fixture passes
 * the collaborators in through Dependencies and keeps shared pointers to the same opener, pause
 * list and sign-in, so a test can read afterwards what the page did with them. Sign-in data and
 * configuration have to be in place before the page that uses them is made or asked to act.
 */
#include "ViewModels/PrintersViewViewModel.h"
#include "Mvvm/MessageBus.h"
#include "Services/AppConfig.h"
#include "Services/SignInState.h"
#include "ViewModels/BusTopics.h"
#include "support/Platform/RecordingUrlOpener.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using Pelmo::Models::PrinterItem;
using Pelmo::ViewModels::BusTopics;
using Pelmo::ViewModels::PrintersViewViewModel;
using namespace std::chrono_literals;

namespace {

// A printers page on a private bus whose "Toast" messages are recorded, with a recording
// URL opener, a pause that only records how long it was asked to last, and a sign-in of its
// own.
class PrintersViewViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        toastSubscription =
            bus.subscribe<QString>(BusTopics::Toast, [this](const QString& text) { busToasts.append(text); });
    }

    // The configuration is set through a static call, so it would outlast the test that set it.
    // HelpPageNeedsAConfiguration relies on finding none.
    void TearDown() override { Pelmo::Services::AppConfig::setCurrent(std::nullopt); }

    std::unique_ptr<PrintersViewViewModel> makePage(bool hasMainWindow = true) {
        PrintersViewViewModel::Dependencies dependencies;
        dependencies.bus = &bus;
        dependencies.urlOpener = opener;
        // The init capture copies the shared pointer, so the callback records into the fixture's
        // list without capturing the fixture itself.
        dependencies.wait = [pauses = pauses](std::chrono::milliseconds delay) {
            pauses->push_back(delay);
            // The requested delay is recorded but not waited for; the page gets a task that ends
            // on a zero timer instead.
            return shortPause();
        };
        dependencies.hasMainWindow = [hasMainWindow] { return hasMainWindow; };
        dependencies.signIn = signInState;
        return std::make_unique<PrintersViewViewModel>(std::move(dependencies));
    }

    // Even a zero timer fires only once the event loop runs, so a command awaiting this is still
    // running when execute() returns. A task that was already finished would make the isRunning()
    // check in the address test fail.
    static QCoro::Task<> shortPause() {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await &timer;
    }

    // Passing nullopt leaves the login result without a printer list, which differs from an empty
    // list; the rows test covers both.
    void signInWithPrinters(std::optional<std::vector<PrinterItem>> printers) {
        Pelmo::Models::MorvaClientLoginResultVo result;
        result.token = QStringLiteral("tok-1");
        result.printers = std::move(printers);
        signInState->loginResult = result;
    }

    static PrinterItem printer(const char* name, const char* address) {
        PrinterItem item;
        item.printerName = QString::fromUtf8(name);
        item.printerIP = QString::fromUtf8(address);
        // A status that no expected row has: the rows test wants 0, so a status copied straight
        // from the sign-in would show up.
        item.Status = 7;
        return item;
    }

    std::shared_ptr<Pelmo::Services::SignInState> signInState =
        std::make_shared<Pelmo::Services::SignInState>();
    Pelmo::Mvvm::MessageBus bus;
    QStringList busToasts;
    // Declared after the bus and the list its handler appends to, so it is destroyed before either
    // of them.
    Pelmo::Mvvm::MessageBus::Subscription toastSubscription;
    std::shared_ptr<Pelmo::Platform::RecordingUrlOpener> opener =
        std::make_shared<Pelmo::Platform::RecordingUrlOpener>();
    std::shared_ptr<std::vector<std::chrono::milliseconds>> pauses =
        std::make_shared<std::vector<std::chrono::milliseconds>>();
};

TEST_F(PrintersViewViewModelTest, AddressesBecomeTheMacPrinterAddressOrTheInstruction) {
    const QString instruction = QStringLiteral("请前往打印机屏幕，查看右下角的IP地址");
    const QString noHelp = QStringLiteral("抱歉，暂无添加打印机教程，请自行添加");
    struct Case {
        QString address;
        QString uri;   // "" when the toast is sent instead
        QString toast; // "" when none
    };
    const Case cases[] = {
        {QStringLiteral(R"(\\127.0.0.5\Office)"), QStringLiteral("smb://127.0.0.5/Office"), {}},
        {QStringLiteral(R"(\\127.0.0.5\Office\Floor2)"),
         QStringLiteral(R"(smb://127.0.0.5/Office\Floor2)"),
         {}},
        {QStringLiteral(R"(\\127.0.0.5\)"), QStringLiteral("smb://127.0.0.5/"), {}},
        {QStringLiteral(R"(\\127.0.0.5)"), {}, noHelp},
        {QStringLiteral(R"(\\)"), {}, noHelp},
        {QStringLiteral("HP-Office"), instruction, {}},
        {QStringLiteral(R"(\127.0.0.5\Office)"), instruction, {}},
        {QStringLiteral(""), instruction, {}},
    };
    for (const Case& c : cases) {
        // The bus and the pause list belong to the fixture and are shared by all cases, so what
        // the previous address left must go first.
        busToasts.clear();
        pauses->clear();
        auto page = makePage();

        page->addPrinter()->execute(c.address);

        // An empty toast marks the cases where the page shows something, and the expectations
        // below all follow from it.
        const bool added = c.toast.isEmpty();
        EXPECT_EQ(page->macPrinterUri(), added ? c.uri : QStringLiteral("")) << c.address.toStdString();
        EXPECT_EQ(page->showMacHelp(), added) << c.address.toStdString();
        EXPECT_EQ(busToasts, added ? QStringList{} : QStringList{c.toast}) << c.address.toStdString();
        // The command runs through the one-second pause, and only when something was shown.
        EXPECT_EQ(page->addPrinter()->isRunning(), added) << c.address.toStdString();
        EXPECT_EQ(*pauses, added ? std::vector{1000ms} : std::vector<std::chrono::milliseconds>{})
            << c.address.toStdString();
        // Runs the event loop until the zero timer has ended the command, before the page is
        // destroyed at the end of this round.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->addPrinter()->isRunning(); }, 5000));
    }
}

TEST_F(PrintersViewViewModelTest, ShareWithoutPrinterNameLeavesTheHelpPanelAsItWas) {
    auto page = makePage();
    // Waiting for each coroutine in turn makes sure the first address is fully handled before the
    // second, which has no share name, is tried.
    QCoro::waitFor(page->TryAddPrinter(QStringLiteral(R"(\\127.0.0.5\Office)")));
    QCoro::waitFor(page->TryAddPrinter(QStringLiteral(R"(\\127.0.0.6)")));

    EXPECT_EQ(page->macPrinterUri(), QStringLiteral("smb://127.0.0.5/Office"));
    EXPECT_TRUE(page->showMacHelp());
    // The one toast belongs to the second address.
    EXPECT_EQ(busToasts.size(), 1);
}

TEST_F(PrintersViewViewModelTest, RowsAreTheSignInPrintersOrTheSamples) {
    signInWithPrinters(std::vector{printer("P1", "127.0.0.1"), printer("打印机", "127.0.0.2")});
    auto page = makePage();
    ASSERT_EQ(page->printers().size(), 2u);
    EXPECT_EQ(page->printers()[0].printerName, QStringLiteral("P1"));
    // The helper leaves NameAndIP unset; the page builds it from two backslashes, the address, a
    // backslash and the name.
    EXPECT_EQ(page->printers()[0].NameAndIP, QStringLiteral(R"(\\127.0.0.1\P1)"));
    EXPECT_EQ(page->printers()[1].NameAndIP, QStringLiteral(R"(\\127.0.0.2\打印机)"));
    for (const PrinterItem& row : page->printers())
        EXPECT_EQ(row.Status, 0);
    EXPECT_EQ(page->printerList().size(), 2);

    // A missing list and an empty list both have to give the three samples.
    for (const auto& printers :
         {std::optional<std::vector<PrinterItem>>{}, std::optional(std::vector<PrinterItem>{})}) {
        signInWithPrinters(printers);
        auto samples = makePage();
        ASSERT_EQ(samples->printers().size(), 3u);
        EXPECT_EQ(samples->printers()[0].Status, 0);
        EXPECT_EQ(samples->printers()[1].Status, 1);
        EXPECT_EQ(samples->printers()[2].Status, 0);
    }
    // With no login result at all the samples appear as well.
    signInState->loginResult.reset();
    EXPECT_EQ(makePage()->printers().size(), 3u);
}

TEST_F(PrintersViewViewModelTest, HelpPageOpensOnTheWebHostOnlyWithAMainWindow) {
    Pelmo::Services::AppConfig config;
    // The host ends in a slash, and the expected URL still has just one before "help".
    config.webHost = QStringLiteral("http://127.0.0.5:8080/");
    Pelmo::Services::AppConfig::setCurrent(config);

    makePage(false)->openMacHelpPage()->execute();
    EXPECT_TRUE(opener->opened().isEmpty());

    makePage(true)->openMacHelpPage()->execute();
    EXPECT_EQ(opener->opened(),
              QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.5:8080/help/add-printer-mac.html"))});

    // The application's own check: a windowless process has no main window to open it for.
    PrintersViewViewModel::Dependencies dependencies;
    dependencies.bus = &bus;
    dependencies.urlOpener = opener;
    PrintersViewViewModel(std::move(dependencies)).MacOSOpenHelp();
    // Still the single opening from the page that had a main window.
    EXPECT_EQ(opener->opened().size(), 1);
}

TEST_F(PrintersViewViewModelTest, HelpPageNeedsAConfiguration) {
    // The main window is reported as present, so the absent configuration is the only thing left
    // to stop the opening.
    makePage(true)->MacOSOpenHelp();
    EXPECT_TRUE(opener->opened().isEmpty());
}

} // namespace
