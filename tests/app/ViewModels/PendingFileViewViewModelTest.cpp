/*
 * Checks the pending-jobs page on its own against the sandbox service: loading rows, failure
 * toasts, cancelling a job and reacting to the bus. Activate starts a fetch, or a sign-in request
 * when there is no sign-in, and makes the page answer bus messages until Deactivate. Cancel and
 * refresh messages both lead to a new fetch, so the tests tell the cases apart by counting the
 * requests that reached the sandbox.
 */
#include "app/ViewModels/PageViewModelFixture.h"

#include "Mvvm/FireAndForget.h"
#include "ViewModels/PendingFileViewViewModel.h"

#include <QSignalSpy>

#include <memory>

using Pelmo::Mvvm::NoticeKind;
using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::ViewModels::BusTopics;
using Pelmo::ViewModels::PendingFileViewViewModel;

namespace {

class PendingFileViewViewModelTest : public PageViewModelFixture {
protected:
    std::unique_ptr<PendingFileViewViewModel> makePage() {
        auto page = std::make_unique<PendingFileViewViewModel>(
            PendingFileViewViewModel::Dependencies{.bus = &bus, .signIn = signInState});
        page->setToastManager(&toasts);
        return page;
    }

    // Reduces the rows to their ids in display order, so one comparison covers count, order and
    // values.
    static std::vector<qint64> idsOf(const PendingFileViewViewModel& page) {
        std::vector<qint64> ids;
        for (const auto& row : page.files())
            ids.push_back(row->Id);
        return ids;
    }

    // The first id is 2^53 + 1, the smallest positive integer a double cannot hold. Read through a
    // double it would become 9007199254740992, and the comparison would fail.
    const std::vector<qint64> demoIds{9007199254740993, 1001, 1002};
};

TEST_F(PendingFileViewViewModelTest, SuccessInstallsTheRowsInOrderWhileLoadingIsShown) {
    signIn(QStringLiteral("tok-1"));
    auto page = makePage();
    QList<bool> loading;
    // Records the value at each signal and not just the number of signals, which proves the order:
    // on first, then off.
    QObject::connect(page.get(), &PendingFileViewViewModel::IsLoadingChanged,
                     [&] { loading.append(page->isLoading()); });
    QSignalSpy filesChanged(page.get(), &PendingFileViewViewModel::FilesChanged);

    QCoro::waitFor(page->FetchPendingFiles());

    EXPECT_EQ(idsOf(*page), demoIds);
    EXPECT_EQ(page->fileObjects().size(), 3);
    EXPECT_EQ(loading, (QList<bool>{true, false}));
    EXPECT_EQ(filesChanged.count(), 1);
    const auto jobs = requestsTo(kJobs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].header("Authorization"), "Bearer tok-1");
    EXPECT_TRUE(toasts.shown().isEmpty());
}

TEST_F(PendingFileViewViewModelTest, FailureToastIsAnErrorForThreeSecondsWithoutStyle) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::Jobs, Scenario::EmptyBody);
    auto page = makePage();

    QCoro::waitFor(page->FetchPendingFiles());

    ASSERT_EQ(toasts.shown().size(), 1);
    const auto& notice = toasts.shown().front();
    EXPECT_EQ(notice.kind, NoticeKind::Error);
    EXPECT_EQ(notice.effectiveDuration(), std::chrono::milliseconds(3000));
    EXPECT_TRUE(notice.styleClass.isEmpty());
}

TEST_F(PendingFileViewViewModelTest, ToastsWaitForAToastManager) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::Jobs, Scenario::EmptyBody);
    // Built without makePage, because that helper would set the toast manager straight away.
    auto page = std::make_unique<PendingFileViewViewModel>(
        PendingFileViewViewModel::Dependencies{.bus = &bus, .signIn = signInState});
    QCoro::waitFor(page->FetchPendingFiles());
    EXPECT_TRUE(toasts.shown().isEmpty());

    page->setToastManager(&toasts);
    QCoro::waitFor(page->FetchPendingFiles());
    // Two fetches have failed, but only the second left a toast: the one raised while no manager
    // was set is dropped, not queued.
    EXPECT_EQ(toasts.texts(), QStringList{QStringLiteral("获取文件列表失败")});
}

TEST_F(PendingFileViewViewModelTest, CancelRefreshesEvenWhileTheFirstFetchRuns) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::Jobs, Scenario::Hang);
    auto page = makePage();
    page->Activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(kJobs).size() == 1; }, 5000));
    ASSERT_TRUE(page->refreshFile()->isRunning());

    // The first request stays hung under the old scenario while later ones are answered normally.
    // The cancel can therefore complete and fetch again although the refresh command is still
    // running.
    sandbox.setScenario(Route::Jobs, Scenario::Normal);
    bus.send<qint64>(1001, BusTopics::CancelJob);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown().isEmpty(); }, 5000));

    EXPECT_EQ(toasts.texts(), QStringList{QStringLiteral("已取消")});
    EXPECT_EQ(requestsTo(kJobs).size(), 2u);
    // The rows come from the second request, which was sent after the cancel: 1001 is gone and the
    // other two keep their order.
    EXPECT_EQ(idsOf(*page), (std::vector<qint64>{9007199254740993, 1002}));
    EXPECT_TRUE(page->refreshFile()->isRunning());

    // The hung reply must be let go before the test ends, or the fixture's teardown would wait for
    // it in vain.
    sandbox.releaseHangs();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->refreshFile()->isRunning(); }, 5000));
}

TEST_F(PendingFileViewViewModelTest, OnlyTheShownPageAnswersTheBus) {
    signIn(QStringLiteral("tok-1"));
    auto left = makePage();
    left->Activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->files().size() == 3; }, 5000));
    left->Deactivate();
    auto neverShown = makePage();
    // Forgets the fetch made by the first activation, so that every request found below was caused
    // by the two bus messages.
    sandbox.clearRequests();

    bus.send<qint64>(1001, BusTopics::CancelJob);
    bus.send<QString>(BusTopics::RefreshAfterLogin, BusTopics::PendingFile);
    QCoreApplication::processEvents();

    EXPECT_TRUE(sandbox.requests().empty());
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_FALSE(left->isLoading());
}

TEST_F(PendingFileViewViewModelTest, ShownPageReloadsAfterTheSignInItAskedFor) {
    auto page = makePage();
    page->Activate();
    ASSERT_EQ(mustLogin, QStringList{QStringLiteral("PendingFile")});
    EXPECT_TRUE(page->files().empty());

    signIn(QStringLiteral("tok-1"));
    bus.send<QString>(BusTopics::RefreshAfterLogin, BusTopics::PendingFile);

    EXPECT_TRUE(QTest::qWaitFor([&] { return page->files().size() == 3 && !page->isLoading(); }, 5000));
    // Only the reload reached the service: without a sign-in, Activate sent a "MustLogin" message
    // in place of a jobs request.
    EXPECT_EQ(requestsTo(kJobs).size(), 1u);
}

} // namespace
