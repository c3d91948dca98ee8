/*
 * Follows whole navigation flows with the main view model, its real page factory and the sandbox
 * service sharing one bus and one sign-in state. Navigation replaces the content, and the fixture
 * then plays the view's part by deactivating the old page and activating the new one. A page that
 * finds its sign-in expired asks over the bus, the main view model opens the dialog, and the page
 * reloads once that is accepted. Tests sign in through the dialog before they navigate.
 */
#include "app/ViewModels/PageViewModelFixture.h"

#include "ViewModels/DefaultViewModelFactory.h"
#include "ViewModels/MainViewModel.h"
#include "ViewModels/MyDeviceViewViewModel.h"
#include "ViewModels/PendingFileViewViewModel.h"
#include "support/Mvvm/ScriptedDialogHost.h"
#include "support/Platform/FakeNetworkInterfaceProvider.h"

#include <QHostAddress>

#include <memory>

using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::ViewModels::BusTopics;
using Pelmo::ViewModels::DefaultViewModelFactory;
using Pelmo::ViewModels::MainViewModel;
using Pelmo::ViewModels::MyDeviceViewViewModel;
using Pelmo::ViewModels::PendingFileViewViewModel;

namespace {

// The pages as the main view model makes them, on the same private bus; each page the main
// view model shows is activated as its view would, and the page it replaces deactivated.
class PageNavigationFlowTest : public PageViewModelFixture {
protected:
    void SetUp() override {
        PageViewModelFixture::SetUp();
        Pelmo::Platform::NetworkInterfaceInfo lan;
        lan.name = lan.description = QStringLiteral("en0");
        lan.isUp = true;
        lan.ipv4Addresses.append(QHostAddress(QStringLiteral("192.168.1.5")));
        MainViewModel::Dependencies dependencies;
        dependencies.network = std::make_shared<Pelmo::Platform::FakeNetworkInterfaceProvider>(
            QList<Pelmo::Platform::NetworkInterfaceInfo>{lan});
        // The factory's pages get the same bus and sign-in state as the main view model below.
        // With separate ones, a page's sign-in request would not reach it, nor would its refresh
        // reach the page.
        dependencies.factory = std::make_shared<DefaultViewModelFactory>(
            DefaultViewModelFactory::PageServices{.bus = &bus, .signIn = signInState});
        dependencies.osDescription = [] { return QStringLiteral("Linux Test OS Unix 6.1"); };
        dependencies.bus = &bus;
        dependencies.signIn = signInState;
        main = std::make_unique<MainViewModel>(std::move(dependencies));
        main->setDialogHost(&dialogs);
        QObject::connect(main.get(), &MainViewModel::ContentChanged, [this] { showContent(); });
    }

    void TearDown() override {
        // A dialog still open would leave a sign-in suspended, so it is closed without a result
        // while the main view model exists. That view model then goes before the base teardown,
        // which waits for outstanding replies and flushes deferred deletes.
        if (dialogs.openCount() > 0)
            dialogs.close(std::nullopt);
        main.reset();
        PageViewModelFixture::TearDown();
    }

    // The old page is deactivated first so that two pages do not listen at once. The toast manager
    // is set before activation, so that toasts from the first load are recorded too. The property
    // is looked up beforehand because setProperty would otherwise add a dynamic one to pages that
    // lack it.
    void showContent() {
        call(shown, "Deactivate()");
        shown = main->content();
        if (shown && shown->metaObject()->indexOfProperty("ToastManager") >= 0)
            shown->setProperty("ToastManager", QVariant::fromValue<QObject*>(&toasts));
        call(shown, "Activate()");
    }

    // The list pages and the settings page take part in activation.
    static void call(QObject* page, const char* signature) {
        if (!page)
            return;
        // Looks the method up by its signature at run time, so pages without a common base class
        // can be handled alike. An index of -1 means the page has no such method, and the call is
        // skipped.
        const int index = page->metaObject()->indexOfMethod(signature);
        if (index >= 0)
            page->metaObject()->method(index).invoke(page);
    }

    void signInThroughDialog(const QString& token) {
        signIn(token);
        dialogs.answerImmediately(QVariant(true));
        QCoro::waitFor(main->ShowLoginAsync(QStringLiteral("")));
        dialogs.waitForClose();
        // A failed ASSERT leaves only this helper and not the calling test, which then goes on
        // without a sign-in.
        ASSERT_TRUE(main->isLogin());
    }

    Pelmo::Mvvm::ScriptedDialogHost dialogs;
    std::unique_ptr<MainViewModel> main;
    // Turns null when the replaced page is deleted, so showContent can pass it to call even if the
    // main view model has already dropped it.
    QPointer<QObject> shown;
};

TEST_F(PageNavigationFlowTest, ExpiredSignInOnThePendingPageSignsInAndReloadsIt) {
    signInThroughDialog(QStringLiteral("tok-1"));
    // Set before the navigation, since showing the page activates it and sends the first request
    // at once.
    sandbox.setScenario(Route::Jobs, Scenario::TokenExpired);

    main->OnRequestNavigation(QStringLiteral("Files"));
    auto* page = qobject_cast<PendingFileViewViewModel*>(main->content());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.openCount() == 1; }, 5000));
    EXPECT_EQ(mustLogin, QStringList{QStringLiteral("PendingFile")});
    EXPECT_TRUE(page->files().empty());

    sandbox.setScenario(Route::Jobs, Scenario::Normal);
    dialogs.close(QVariant(true));

    EXPECT_TRUE(QTest::qWaitFor([&] { return page->files().size() == 3 && !page->isLoading(); }, 5000));
    // One request was answered as expired and one is the reload after the sign-in; a third would
    // mean the page reloaded twice.
    EXPECT_EQ(requestsTo(kJobs).size(), 2u);
}

TEST_F(PageNavigationFlowTest, DevicesPageVisitedThreeTimesUnbindsOnce) {
    signInThroughDialog(QStringLiteral("tok-1"));
    for (int visit = 0; visit < 3; ++visit) {
        main->OnRequestNavigation(QStringLiteral("MyDevices"));
        // The count covers all visits so far: the first waits for 1 answer, the second for 2, the
        // third for 3. Each page has thus loaded before it is replaced.
        ASSERT_TRUE(waitForAnswers(kDevices, static_cast<std::size_t>(visit) + 1));
    }
    auto* page = qobject_cast<MyDeviceViewViewModel*>(main->content());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); }, 5000));

    bus.send<qint64>(5, BusTopics::CancelComputer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown().isEmpty(); }, 5000));
    // Waits for replies still under way, so that a late unbind from one of the two earlier pages
    // would be included in the counts below.
    ASSERT_TRUE(settle());

    EXPECT_EQ(requestsTo(kDevicesCancel).size(), 1u);
    EXPECT_EQ(toasts.texts(), QStringList{QStringLiteral("已取消")});
}

TEST_F(PageNavigationFlowTest, LeftPendingPageDoesNotAnswerCancelJob) {
    signInThroughDialog(QStringLiteral("tok-1"));
    main->OnRequestNavigation(QStringLiteral("Files"));
    // The page has to be shown and served before it is left; otherwise its silence below would
    // prove nothing about deactivation.
    ASSERT_TRUE(waitForAnswers(kJobs, 1));
    main->OnRequestNavigation(QStringLiteral("Printers"));

    bus.send<qint64>(1001, BusTopics::CancelJob);
    QCoreApplication::processEvents();

    EXPECT_TRUE(requestsTo(kJobsCancel).empty());
    EXPECT_TRUE(toasts.shown().isEmpty());
}

} // namespace
