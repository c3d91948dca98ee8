/*
 * Drives the device page against a sandboxed service and checks the list, toasts, sign-in requests
 * and HTTP calls that result. A typical test signs in, picks a scenario for a route, builds the
 * page, starts a fetch or an unbind, and waits for the outcome. Signing in comes first because a
 * page shown without it stays deaf to the bus. The bus, toasts, sandbox and log belong to the
 * fixture and are shared by the pages of one test, so loops over cases clear what they count.
 */
#include "PageViewModelFixture.h"

#include "Mvvm/FireAndForget.h"
#include "ViewModels/MyDeviceViewViewModel.h"

#include <QTimer>

#include <memory>

using Pelmo::Mvvm::NoticeKind;
using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::ViewModels::BusTopics;
using Pelmo::ViewModels::MyDeviceViewViewModel;

namespace {

class MyDeviceViewViewModelTest : public PageViewModelFixture {
protected:
    // The page gets a plain pointer to the fixture's bus, so it must not outlive the fixture.
    // Returning a unique_ptr lets a test destroy the page in the middle of a call.
    std::unique_ptr<MyDeviceViewViewModel> makePage() {
        auto page = std::make_unique<MyDeviceViewViewModel>(MyDeviceViewViewModel::Dependencies{.bus = &bus});
        page->setToastManager(&toasts);
        return page;
    }

    static std::vector<qint64> idsOf(const MyDeviceViewViewModel& page) {
        std::vector<qint64> ids;
        for (const auto& row : page.devices())
            ids.push_back(row->clientId);
        return ids;
    }

    // Parameters are copied into the coroutine's frame, so the shared flag stays valid across the
    // suspension. The captures of a temporary lambda coroutine would not.
    static QCoro::Task<> cancelAndMark(MyDeviceViewViewModel* page, std::shared_ptr<bool> done) {
        co_await page->CancelComputer(42);
        *done = true;
    }

    const std::vector<qint64> demoIds{42, 43};
};

TEST_F(MyDeviceViewViewModelTest, UserLineComesFromTheSignInAtConstruction) {
    Pelmo::Models::MorvaClientLoginResultVo result;
    result.token = QStringLiteral("tok-1");
    result.name = QStringLiteral("Zhang");
    result.dept = QStringLiteral("Sales");
    result.companyName = QStringLiteral("甲公司");
    Pelmo::GlobalData::loginResult = result;

    auto page = makePage();
    // Changing the stored result after construction must not alter the page, which took its texts
    // when it was built.
    Pelmo::GlobalData::loginResult->name = QStringLiteral("Li");

    EXPECT_EQ(page->userName(), QStringLiteral("Zhang - Sales"));
    EXPECT_EQ(page->corpName(), QStringLiteral("甲公司"));
}

TEST_F(MyDeviceViewViewModelTest, WithoutSignInThePageAsksForOneAndNeverListens) {
    auto page = makePage();
    EXPECT_EQ(page->userName(), QStringLiteral(""));
    EXPECT_EQ(page->corpName(), QStringLiteral(""));

    page->Activate();
    EXPECT_EQ(mustLogin, QStringList{QStringLiteral("MyDevice")});
    EXPECT_FALSE(page->isListening());

    // Signing in later does not make this page listen.
    signIn(QStringLiteral("tok-1"));
    page->Deactivate();
    page->Activate();
    // An answered device request shows that the second activation did fetch, so it is just the bus
    // link that is missing.
    ASSERT_TRUE(waitForAnswers(kDevices, 1));
    EXPECT_FALSE(page->isListening());
    bus.send<qint64>(42, BusTopics::CancelComputer);
    // Gives a handler that had been subscribed by mistake the chance to start its request before
    // the check for none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestsTo(kDevicesCancel).empty());
}

TEST_F(MyDeviceViewViewModelTest, BlankTokenAsksForSignInWithoutCalling) {
    // Two spaces are a token that is present but blank. It counts as no sign-in, so no request
    // leaves the page.
    signIn(QStringLiteral("  "));
    auto page = makePage();
    QCoro::waitFor(page->FetchPendingFiles());
    EXPECT_EQ(mustLogin, QStringList{QStringLiteral("MyDevice")});
    EXPECT_TRUE(sandbox.requests().empty());
}

// Each reply after the demo devices were shown.
TEST_F(MyDeviceViewViewModelTest, RepliesDecideTheList) {
    struct Case {
        Scenario scenario;
        std::vector<qint64> ids;
        QStringList mustLogin;
        QStringList toasts;
    };
    // A reply with another code empties the list without a message. An expired token keeps the
    // rows and asks for sign-in, null data changes nothing, and a body that is empty or not JSON
    // keeps the rows and shows a toast.
    const Case cases[] = {
        {Scenario::Normal, {42, 43}, {}, {}},
        {Scenario::OtherCode, {}, {}, {}},
        {Scenario::TokenExpired, {42, 43}, {QStringLiteral("MyDevice")}, {}},
        {Scenario::NullData, {42, 43}, {}, {}},
        {Scenario::EmptyBody, {42, 43}, {}, {QStringLiteral("获取设备列表失败")}},
        {Scenario::PlainText, {42, 43}, {}, {QStringLiteral("获取设备列表失败")}},
    };
    signIn(QStringLiteral("tok-1"));
    for (const Case& c : cases) {
        const auto label = static_cast<int>(c.scenario);
        auto page = makePage();
        sandbox.setScenario(Route::Devices, Scenario::Normal);
        // The first fetch fills the list, so a case that expects 42 and 43 proves that rows were
        // kept, and one that expects none proves that they were removed.
        QCoro::waitFor(page->FetchPendingFiles());
        ASSERT_EQ(idsOf(*page), demoIds);
        // Cleared after the first fetch, so the expectations below count the second one alone.
        mustLogin.clear();
        toasts.clear();
        log.clear();
        sandbox.setScenario(Route::Devices, c.scenario);

        QCoro::waitFor(page->FetchPendingFiles());

        EXPECT_EQ(idsOf(*page), c.ids) << label;
        EXPECT_EQ(mustLogin, c.mustLogin) << label;
        EXPECT_EQ(toasts.texts(), c.toasts) << label;
        EXPECT_FALSE(page->isLoading()) << label;
        EXPECT_FALSE(log.contains("[error] Failed to fetch")) << label;
    }
}

TEST_F(MyDeviceViewViewModelTest, ShownPageUnbindsThroughTheBusAndRefreshes) {
    signIn(QStringLiteral("tok-1"));
    auto page = makePage();
    page->Activate();
    // Waits for the rows and for loading to end, so the changes recorded from here on belong to
    // the unbind and not to the first fetch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->devices().size() == 2 && !page->isLoading(); }, 5000));
    QList<bool> loading;
    QObject::connect(page.get(), &MyDeviceViewViewModel::IsLoadingChanged,
                     [&] { loading.append(page->isLoading()); });

    bus.send<qint64>(42, BusTopics::CancelComputer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown().isEmpty(); }, 5000));
    // By the time the toast appears, the unbind has raised the loading flag once and lowered it
    // again.
    EXPECT_EQ(loading, (QList<bool>{true, false}));
    // The toast can come before the refreshed list, so the drop from two rows to one needs its own
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->devices().size() == 1; }, 5000));

    const auto cancels = requestsTo(kDevicesCancel);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(cancels[0].body).at("id"), 42);
    EXPECT_EQ(idsOf(*page), std::vector<qint64>{43});
    const Pelmo::Mvvm::Notice expected{.text = QStringLiteral("已取消"),
                                       .kind = NoticeKind::Success,
                                       .duration = std::chrono::milliseconds(3000),
                                       .styleClass = QStringLiteral("Light")};
    EXPECT_EQ(toasts.shown(), QList<Pelmo::Mvvm::Notice>{expected});
}

TEST_F(MyDeviceViewViewModelTest, UnbindToastFollowsWhetherTheServiceAnswered) {
    struct Case {
        Scenario scenario;
        qint64 id;
        QString toast;
        NoticeKind kind;
    };
    // An expired token still gives the success toast, and so does id 5, which is not among the
    // demo devices. The error toast comes from replies that cannot be used: an empty body, or an
    // object as data.
    const Case cases[] = {
        {Scenario::Normal, 5, QStringLiteral("已取消"), NoticeKind::Success},
        {Scenario::TokenExpired, 43, QStringLiteral("已取消"), NoticeKind::Success},
        {Scenario::DataObject, 43, QStringLiteral("取消失败"), NoticeKind::Error},
        {Scenario::EmptyBody, 43, QStringLiteral("取消失败"), NoticeKind::Error},
    };
    signIn(QStringLiteral("tok-1"));
    for (const Case& c : cases) {
        const auto label = static_cast<int>(c.scenario);
        sandbox.setScenario(Route::DevicesCancel, c.scenario);
        // Without this the device requests of earlier cases would add to the count of 1 expected
        // below.
        sandbox.clearRequests();
        toasts.clear();
        auto page = makePage();

        QCoro::waitFor(page->CancelComputer(c.id));

        ASSERT_EQ(toasts.shown().size(), 1) << label;
        EXPECT_EQ(toasts.shown()[0].text, c.toast) << label;
        EXPECT_EQ(toasts.shown()[0].kind, c.kind) << label;
        EXPECT_FALSE(page->isLoading()) << label;
        ASSERT_TRUE(settle());
        EXPECT_EQ(requestsTo(kDevices).size(), 1u) << "the refresh runs either way; " << label;
    }
}

TEST_F(MyDeviceViewViewModelTest, UnbindKeepsTheWindowResponsiveWhileItRetries) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::DevicesCancel, Scenario::Hang);
    auto page = makePage();
    const auto cancelled = std::make_shared<bool>(false);
    Pelmo::Mvvm::fireAndForget(cancelAndMark(page.get(), cancelled), "test unbind");
    // The coroutine has run up to its first suspension, so the flag is already up although no
    // reply has come.
    EXPECT_TRUE(page->isLoading());

    // The event loop keeps serving other work while the unbind waits for the service.
    bool timerRan = false;
    // A zero timer fires when the event loop next turns, so an unbind that blocked the thread
    // would keep it from running.
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 5000));
    EXPECT_FALSE(*cancelled);

    // The hanging attempt ends with an empty answer, which is not retried.
    sandbox.setScenario(Route::DevicesCancel, Scenario::Normal);
    // The route is back to Normal before the held request is let go, so a further call to it would
    // not hang.
    sandbox.releaseHangs();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *cancelled; }, 5000));
}

TEST_F(MyDeviceViewViewModelTest, PageReplacedDuringAFetchOrUnbindIsLeftAlone) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::Devices, Scenario::Hang);
    sandbox.setScenario(Route::DevicesCancel, Scenario::Hang);
    auto fetching = makePage();
    fetching->Activate();
    // This page is not activated, so it adds just its unbind call. Together with the other page's
    // fetch that makes the two requests awaited below.
    auto cancelling = makePage();
    Pelmo::Mvvm::fireAndForget(cancelling->CancelComputer(42), "test unbind");
    // Both requests must have reached the service before the pages are destroyed, or the test
    // would not cover a reply that arrives for a page already gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.requests().size() == 2; }, 5000));

    fetching.reset();
    cancelling.reset();
    sandbox.releaseHangs();
    // The answers have to be delivered before the checks, since a late continuation is what could
    // touch a destroyed page.
    ASSERT_TRUE(waitForAnswers(kDevices, 1));
    ASSERT_TRUE(waitForAnswers(kDevicesCancel, 1));
    ASSERT_TRUE(settle());

    // The interrupted fetch and the interrupted unbind both end without a message to the user.
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_EQ(requestsTo(kDevices).size(), 1u) << "no refresh for a page that is gone";
}

} // namespace
