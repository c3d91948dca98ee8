/*
 * Checks the devices page on its own against the sandbox service: the user line, activation with
 * and without a sign-in, and an unbind that has to wait. The page reads the shared sign-in state
 * when it is constructed, so signIn must run before makePage wherever the page is to act as signed
 * in.
 */
#include "app/ViewModels/PageViewModelFixture.h"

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
    std::unique_ptr<MyDeviceViewViewModel> makePage() {
        auto page = std::make_unique<MyDeviceViewViewModel>(
            MyDeviceViewViewModel::Dependencies{.bus = &bus, .signIn = signInState});
        page->setToastManager(&toasts);
        return page;
    }

    // The flag is shared because the coroutine may still be suspended when the test body returns
    // early; its own copy keeps the bool alive. The page is a plain pointer and has to outlive the
    // call.
    static QCoro::Task<> cancelAndMark(MyDeviceViewViewModel* page, std::shared_ptr<bool> done) {
        co_await page->CancelComputer(42);
        *done = true;
    }
};

TEST_F(MyDeviceViewViewModelTest, UserLineComesFromTheSignInAtConstruction) {
    Pelmo::Models::MorvaClientLoginResultVo result;
    result.token = QStringLiteral("tok-1");
    result.name = QStringLiteral("Zhang");
    result.dept = QStringLiteral("Sales");
    result.companyName = QStringLiteral("甲公司");
    signInState->loginResult = result;

    auto page = makePage();
    // Changed after construction to show that the page took a copy: the line stays "Zhang - Sales"
    // and does not become "Li - Sales".
    signInState->loginResult->name = QStringLiteral("Li");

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
    // The page does load its devices now that a token exists, so the missing cancel request below
    // comes from not listening and not from a page that is inactive altogether.
    ASSERT_TRUE(waitForAnswers(kDevices, 1));
    EXPECT_FALSE(page->isListening());
    bus.send<qint64>(42, BusTopics::CancelComputer);
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestsTo(kDevicesCancel).empty());
}

TEST_F(MyDeviceViewViewModelTest, UnbindKeepsTheWindowResponsiveWhileItRetries) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::DevicesCancel, Scenario::Hang);
    auto page = makePage();
    const auto cancelled = std::make_shared<bool>(false);
    Pelmo::Mvvm::fireAndForget(cancelAndMark(page.get(), cancelled), "test unbind");
    // The coroutine runs straight away up to its first real wait, so the loading flag is already
    // set without the event loop having turned.
    EXPECT_TRUE(page->isLoading());

    // The event loop keeps serving other work while the unbind waits for the service.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 5000));
    EXPECT_FALSE(*cancelled);

    // The hanging attempt ends with an empty answer, which is not retried.
    sandbox.setScenario(Route::DevicesCancel, Scenario::Normal);
    sandbox.releaseHangs();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *cancelled; }, 5000));
}

} // namespace
