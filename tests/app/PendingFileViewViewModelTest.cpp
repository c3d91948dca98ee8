/*
 * Drives the pending-files page against a sandbox service, with a fixture-owned bus, toast manager
 * and sign-in list. A test sets the token and a scenario per route, then either awaits
 * FetchPendingFiles or CancelJob directly, or calls Activate and sends messages on the bus. A
 * cancel posts the job id, fetches the list again and only then toasts, so the toast marks the end
 * of the whole chain. Scenarios, requests, toasts and log lines build up within one test, so loops
 * reset what they count.
 */
#include "PageViewModelFixture.h"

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
    // The page comes back inactive: it answers no bus message until the test calls Activate. It
    // points at the fixture's bus and toast manager.
    std::unique_ptr<PendingFileViewViewModel> makePage() {
        auto page =
            std::make_unique<PendingFileViewViewModel>(PendingFileViewViewModel::Dependencies{.bus = &bus});
        page->setToastManager(&toasts);
        return page;
    }

    // Ids come out in the page's row order, so comparing with a vector checks the order as well as
    // the contents.
    static std::vector<qint64> idsOf(const PendingFileViewViewModel& page) {
        std::vector<qint64> ids;
        for (const auto& row : page.files())
            ids.push_back(row->Id);
        return ids;
    }

    // Fills the page from the sandbox's demo jobs, then forgets the requests and the log.
    void loadDemoJobs(PendingFileViewViewModel& page) {
        // The fatal check below leaves only this helper, not the calling test. Sign-in requests
        // and toasts are not cleared here, so callers that count them clear them themselves.
        QCoro::waitFor(page.FetchPendingFiles());
        ASSERT_EQ(page.files().size(), 3u);
        sandbox.clearRequests();
        log.clear();
    }

    // The first id is 2^53 + 1, which a double can't hold: passed through one it would come back
    // as 9007199254740992, and the comparison would fail.
    const std::vector<qint64> demoIds{9007199254740993, 1001, 1002};
};

TEST_F(PendingFileViewViewModelTest, WithoutTokenAsksForSignInAndCallsNothing) {
    for (const QString& token : {QString(), QStringLiteral(""), QStringLiteral(" \t")}) {
        Pelmo::GlobalData::loginResult.reset();
        // The null string stands for nobody signed in, so the login result stays reset. The other
        // rounds do sign in, with a token that has no visible character.
        if (!token.isNull())
            signIn(token);
        mustLogin.clear();
        auto page = makePage();
        QSignalSpy loading(page.get(), &PendingFileViewViewModel::IsLoadingChanged);

        QCoro::waitFor(page->FetchPendingFiles());

        EXPECT_EQ(mustLogin, QStringList{QStringLiteral("PendingFile")}) << token.toStdString();
        // The token is checked before the loading flag is touched, so the page doesn't even
        // flicker.
        EXPECT_EQ(loading.count(), 0);
    }
    // Nothing clears the requests between rounds, so this one check covers all three tokens.
    EXPECT_TRUE(sandbox.requests().empty());
    EXPECT_TRUE(toasts.shown().isEmpty());
}

TEST_F(PendingFileViewViewModelTest, SuccessInstallsTheRowsInOrderWhileLoadingIsShown) {
    signIn(QStringLiteral("tok-1"));
    auto page = makePage();
    QList<bool> loading;
    // The flag is read inside the handler, which records its value at the moment of each change
    // rather than just the number of changes.
    QObject::connect(page.get(), &PendingFileViewViewModel::IsLoadingChanged,
                     [&] { loading.append(page->isLoading()); });
    QSignalSpy filesChanged(page.get(), &PendingFileViewViewModel::FilesChanged);

    QCoro::waitFor(page->FetchPendingFiles());

    EXPECT_EQ(idsOf(*page), demoIds);
    EXPECT_EQ(page->fileObjects().size(), 3);
    EXPECT_EQ(loading, (QList<bool>{true, false}));
    // The rows arrive as one replacement: three rows, one signal.
    EXPECT_EQ(filesChanged.count(), 1);
    const auto jobs = requestsTo(kJobs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].header("Authorization"), "Bearer tok-1");
    EXPECT_TRUE(toasts.shown().isEmpty());
}

// Each reply after a successful load: what is shown, asked for and logged.
TEST_F(PendingFileViewViewModelTest, RepliesOtherThanRowsKeepTheList) {
    struct Case {
        Scenario scenario;
        QStringList mustLogin;
        QStringList toasts;
        bool logsFailure;
    };
    // A refused token asks for sign-in, and a body that can't be read toasts. OtherCode stays
    // silent, while NullData leaves only a log line.
    const Case cases[] = {
        {Scenario::TokenExpired, {QStringLiteral("PendingFile")}, {}, false},
        {Scenario::OtherCode, {}, {}, false},
        {Scenario::NullData, {}, {}, true},
        {Scenario::EmptyBody, {}, {QStringLiteral("获取文件列表失败")}, false},
        {Scenario::PlainText, {}, {QStringLiteral("获取文件列表失败")}, false},
        {Scenario::BadDate, {}, {QStringLiteral("获取文件列表失败")}, false},
    };
    signIn(QStringLiteral("tok-1"));
    for (const Case& c : cases) {
        const auto label = static_cast<int>(c.scenario);
        auto page = makePage();
        // The scenario of the previous round is still set, so it has to go back to Normal before
        // the list can be filled again.
        sandbox.setScenario(Route::Jobs, Scenario::Normal);
        loadDemoJobs(*page);
        // Cleared after the load, so what is compared below comes from the second fetch alone.
        mustLogin.clear();
        toasts.clear();
        sandbox.setScenario(Route::Jobs, c.scenario);

        QCoro::waitFor(page->FetchPendingFiles());

        EXPECT_EQ(idsOf(*page), demoIds) << label;
        EXPECT_EQ(mustLogin, c.mustLogin) << label;
        EXPECT_EQ(toasts.texts(), c.toasts) << label;
        // loadDemoJobs emptied the log, so the count belongs to this case: one line for NullData,
        // none for the others.
        EXPECT_EQ(errorLines("Failed to fetch pending files"), c.logsFailure ? 1 : 0) << label;
        EXPECT_FALSE(page->isLoading()) << label;
    }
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

// The page is built by hand because makePage would attach the toast manager at once. The first
// failure is dropped, not queued: after two failed fetches exactly one text has been shown.
TEST_F(PendingFileViewViewModelTest, ToastsWaitForAToastManager) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::Jobs, Scenario::EmptyBody);
    auto page =
        std::make_unique<PendingFileViewViewModel>(PendingFileViewViewModel::Dependencies{.bus = &bus});
    QCoro::waitFor(page->FetchPendingFiles());
    EXPECT_TRUE(toasts.shown().isEmpty());

    page->setToastManager(&toasts);
    QCoro::waitFor(page->FetchPendingFiles());
    EXPECT_EQ(toasts.texts(), QStringList{QStringLiteral("获取文件列表失败")});
}

TEST_F(PendingFileViewViewModelTest, ShownPageCancelsThroughTheBusAndRefreshes) {
    signIn(QStringLiteral("tok-1"));
    auto page = makePage();
    // Activate subscribes the page to the bus and starts the first fetch by itself.
    page->Activate();
    // Waiting for the loading flag as well makes sure the first fetch is over, so it can't overlap
    // the refresh after the cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->files().size() == 3 && !page->isLoading(); }, 5000));

    bus.send<qint64>(1001, BusTopics::CancelJob);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown().isEmpty(); }, 5000));

    // One cancel is expected next to two list requests, the first from Activate and the second
    // from the refresh.
    const auto cancels = requestsTo(kJobsCancel);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(cancels[0].body).at("id"), 1001);
    EXPECT_EQ(cancels[0].header("Authorization"), "Bearer tok-1");
    // The refresh ran before the toast: the list no longer has the job.
    EXPECT_EQ(requestsTo(kJobs).size(), 2u);
    EXPECT_EQ(idsOf(*page), (std::vector<qint64>{9007199254740993, 1002}));
    const Pelmo::Mvvm::Notice expected{.text = QStringLiteral("已取消"),
                                       .kind = NoticeKind::Success,
                                       .duration = std::chrono::milliseconds(3000),
                                       .styleClass = QStringLiteral("Light")};
    // The whole notice is compared, so an extra toast or a changed duration or style class fails
    // too.
    EXPECT_EQ(toasts.shown(), QList<Pelmo::Mvvm::Notice>{expected});
    EXPECT_FALSE(page->isLoading());
}

// No answer at all: nothing is known to be cancelled. Any answer, whatever its code, counts.
TEST_F(PendingFileViewViewModelTest, CancelToastFollowsWhetherTheServiceAnswered) {
    struct Case {
        Scenario scenario;
        qint64 id;
        QString toast;
        NoticeKind kind;
    };
    // Id 5 is not among the demo jobs, and OtherCode is not the normal reply, yet both end in the
    // success toast. DataObject and EmptyBody give the error toast.
    const Case cases[] = {
        {Scenario::Normal, 1001, QStringLiteral("已取消"), NoticeKind::Success},
        {Scenario::Normal, 5, QStringLiteral("已取消"), NoticeKind::Success},
        {Scenario::OtherCode, 1002, QStringLiteral("已取消"), NoticeKind::Success},
        {Scenario::DataObject, 1002, QStringLiteral("取消失败"), NoticeKind::Error},
        {Scenario::EmptyBody, 1002, QStringLiteral("取消失败"), NoticeKind::Error},
    };
    signIn(QStringLiteral("tok-1"));
    for (const Case& c : cases) {
        const auto label = static_cast<int>(c.scenario);
        sandbox.setScenario(Route::JobsCancel, c.scenario);
        sandbox.clearRequests();
        toasts.clear();
        auto page = makePage();

        // The page was never activated, so no first fetch exists and the single list request
        // counted below can only be the refresh.
        QCoro::waitFor(page->CancelJob(c.id));

        ASSERT_EQ(toasts.shown().size(), 1) << label;
        EXPECT_EQ(toasts.shown()[0].text, c.toast) << label;
        EXPECT_EQ(toasts.shown()[0].kind, c.kind) << label;
        EXPECT_EQ(requestsTo(kJobs).size(), 1u) << "the refresh runs either way; " << label;
        EXPECT_FALSE(page->isLoading()) << label;
    }
}

TEST_F(PendingFileViewViewModelTest, CancelRefreshesEvenWhileTheFirstFetchRuns) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::Jobs, Scenario::Hang);
    auto page = makePage();
    page->Activate();
    // The first request must have reached the sandbox before the scenario changes, or it would get
    // the normal reply and not hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(kJobs).size() == 1; }, 5000));
    ASSERT_TRUE(page->refreshFile()->isRunning());

    sandbox.setScenario(Route::Jobs, Scenario::Normal);
    bus.send<qint64>(1001, BusTopics::CancelJob);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown().isEmpty(); }, 5000));

    EXPECT_EQ(toasts.texts(), QStringList{QStringLiteral("已取消")});
    EXPECT_EQ(requestsTo(kJobs).size(), 2u);
    EXPECT_EQ(idsOf(*page), (std::vector<qint64>{9007199254740993, 1002}));
    // The refresh after a cancel runs beside the refreshFile command and doesn't wait for it: the
    // first fetch is still held although the new rows are in.
    EXPECT_TRUE(page->refreshFile()->isRunning());

    // Released and awaited here so that the held fetch ends while the page still exists.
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
    // Forgets the first fetch of the left page, so any request seen later was caused by the
    // messages below.
    sandbox.clearRequests();

    bus.send<qint64>(1001, BusTopics::CancelJob);
    bus.send<QString>(BusTopics::RefreshAfterLogin, BusTopics::PendingFile);
    // Gives queued work a chance to run; without it the checks for silence could pass too early.
    QCoreApplication::processEvents();

    EXPECT_TRUE(sandbox.requests().empty());
    EXPECT_TRUE(toasts.shown().isEmpty());
    EXPECT_FALSE(left->isLoading());
}

TEST_F(PendingFileViewViewModelTest, ShownPageReloadsAfterTheSignInItAskedFor) {
    auto page = makePage();
    page->Activate();
    // Checked without waiting: with no token the sign-in request is made before Activate returns.
    ASSERT_EQ(mustLogin, QStringList{QStringLiteral("PendingFile")});
    EXPECT_TRUE(page->files().empty());

    signIn(QStringLiteral("tok-1"));
    bus.send<QString>(BusTopics::RefreshAfterLogin, BusTopics::PendingFile);

    EXPECT_TRUE(QTest::qWaitFor([&] { return page->files().size() == 3 && !page->isLoading(); }, 5000));
    // The attempt without a token sent nothing, so the reload is the only list request.
    EXPECT_EQ(requestsTo(kJobs).size(), 1u);
}

TEST_F(PendingFileViewViewModelTest, PageReplacedDuringAFetchOrCancelIsLeftAlone) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(Route::Jobs, Scenario::Hang);
    sandbox.setScenario(Route::JobsCancel, Scenario::Hang);
    auto fetching = makePage();
    fetching->Activate();
    auto cancelling = makePage();
    // The cancel hangs, so awaiting it here would block the test before the page could be
    // destroyed.
    Pelmo::Mvvm::fireAndForget(cancelling->CancelJob(1001), "test cancel");
    // Both requests must be under way before the pages go, or there would be no answer left to
    // arrive late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.requests().size() == 2; }, 5000));

    fetching.reset();
    cancelling.reset();
    // The hanging requests now end with an empty answer, which would toast on a live page.
    sandbox.releaseHangs();
    ASSERT_TRUE(waitForAnswers(kJobs, 1));
    ASSERT_TRUE(waitForAnswers(kJobsCancel, 1));
    ASSERT_TRUE(settle());

    EXPECT_TRUE(toasts.shown().isEmpty());
    // The one list request is the first fetch of the activated page; the cancel of the destroyed
    // page adds none.
    EXPECT_EQ(requestsTo(kJobs).size(), 1u) << "no refresh for a page that is gone";
}

} // namespace
