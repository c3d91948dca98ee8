/*
 * Steps the splash progress by hand or by its own timer and checks when it asks to be closed and
 * with which result. A constant random source makes the steps predictable: each adds ten times the
 * value, so 0.95 gives 9.5. The step that passes 100 makes OnUpdate return false and emits
 * RequestClose with true, while Close() emits it with false.
 */
#include "ViewModels/SplashViewModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>

using Pelmo::ViewModels::SplashViewModel;
using namespace std::chrono_literals;

namespace {

// The timer stays out of the way of tests that step by hand.
SplashViewModel::Options fixedSteps(double uniform, std::chrono::milliseconds interval = 24h) {
    return {.random = [uniform] { return uniform; }, .interval = interval};
}

// The signal's second argument is itself a QVariant, so the recorded value has to be unwrapped
// once before it is read as a bool.
bool closeResult(const QSignalSpy& spy, qsizetype index) {
    return spy.at(index).at(1).value<QVariant>().toBool();
}

TEST(SplashViewModel, ClosesWithTrueOnTheFirstStepPastOneHundred) {
    SplashViewModel splash(fixedSteps(0.95));
    QSignalSpy closes(&splash, &SplashViewModel::RequestClose);
    QSignalSpy progressChanged(&splash, &SplashViewModel::ProgressChanged);

    // Ten steps reach 95; the eleventh gives 104.5, which is not cut back to 100.
    for (int tick = 1; tick <= 10; ++tick) {
        ASSERT_TRUE(splash.OnUpdate()) << "tick " << tick;
        EXPECT_NEAR(splash.progress(), 9.5 * tick, 1e-9);
    }
    EXPECT_EQ(closes.count(), 0);

    EXPECT_FALSE(splash.OnUpdate());
    EXPECT_NEAR(splash.progress(), 104.5, 1e-9);
    EXPECT_EQ(progressChanged.count(), 11);
    ASSERT_EQ(closes.count(), 1);
    EXPECT_EQ(closes.at(0).at(0).value<QObject*>(), &splash);
    EXPECT_TRUE(closeResult(closes, 0));
}

TEST(SplashViewModel, ExactlyOneHundredStillGoesOn) {
    SplashViewModel splash(fixedSteps(0.5));
    for (int tick = 1; tick <= 20; ++tick)
        ASSERT_TRUE(splash.OnUpdate()) << "tick " << tick;
    // Twenty steps of 5 land exactly on the limit, which must be passed and not just reached.
    EXPECT_DOUBLE_EQ(splash.progress(), 100.0);
    EXPECT_FALSE(splash.OnUpdate());
}

TEST(SplashViewModel, TheTimerStopsAfterTheCloseRequest) {
    SplashViewModel splash(fixedSteps(0.95, 1ms));
    QSignalSpy closes(&splash, &SplashViewModel::RequestClose);

    ASSERT_TRUE(closes.wait(5000));
    // Long enough for many more 1 ms ticks had the timer gone on.
    QTest::qWait(50);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_NEAR(splash.progress(), 104.5, 1e-9);
}

TEST(SplashViewModel, ACloseHandlerMayDestroyTheSplash) {
    auto* splash = new SplashViewModel(fixedSteps(0.95, 1ms));
    bool closed = false;
    QObject::connect(splash, &SplashViewModel::RequestClose, [&](QObject* sender, const QVariant&) {
        closed = true;
        // The object is deleted while it is still emitting, so the step that emits must not touch
        // its members afterwards.
        delete sender;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000));
    QTest::qWait(20);
}

TEST(SplashViewModel, CloseRequestsFalse) {
    SplashViewModel splash(fixedSteps(0.1));
    QSignalSpy closes(&splash, &SplashViewModel::RequestClose);
    splash.Close();
    ASSERT_EQ(closes.count(), 1);
    EXPECT_FALSE(closeResult(closes, 0));
    // An invalid variant would also read as false, so validity is checked separately.
    EXPECT_TRUE(closes.at(0).at(1).value<QVariant>().isValid());
}

TEST(SplashViewModel, DefaultStepsStayBelowTen) {
    // No random source is given, so the default one is used. Five steps below ten stay under 50,
    // far from closing.
    SplashViewModel splash(SplashViewModel::Options{.interval = 24h});
    double previous = 0.0;
    for (int tick = 0; tick < 5; ++tick) {
        splash.OnUpdate();
        const double step = splash.progress() - previous;
        EXPECT_GE(step, 0.0);
        EXPECT_LT(step, 10.0);
        previous = splash.progress();
    }
}

} // namespace
