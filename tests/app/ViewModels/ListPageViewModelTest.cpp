/*
 * Runs one set of tests against two list pages, the pending files and the devices. A ListPageKind
 * holds a page's factory, typed calls, routes and expected results, and the test bodies read all
 * differences from it through GetParam(). Each test signs in or out, chooses how the sandbox
 * answers a route, then compares the rows, toasts, sign-in requests, log lines and recorded
 * requests. State in the fixture is shared by the rounds of a loop, so the loops clear what the
 * previous round left.
 */
#include "app/ViewModels/PageViewModelFixture.h"

#include "Mvvm/Command.h"
#include "Mvvm/FireAndForget.h"
#include "ViewModels/ListPageViewModel.h"
#include "ViewModels/MyDeviceViewViewModel.h"
#include "ViewModels/PendingFileViewViewModel.h"

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using Pelmo::Mvvm::NoticeKind;
using Pelmo::Sandbox::Route;
using Pelmo::Sandbox::Scenario;
using Pelmo::ViewModels::BusTopics;
using Pelmo::ViewModels::ListPageViewModel;
using Pelmo::ViewModels::MyDeviceViewViewModel;
using Pelmo::ViewModels::PendingFileViewViewModel;

namespace {

// A list reply after the demo rows were shown: what the page shows, asks for and logs.
struct ListReplyCase {
    // The reply to the second fetch; the first is a normal one that fills the list.
    Scenario scenario;
    // The rows after the reply, in display order. Equal to the demo ids means the old list was
    // kept.
    std::vector<qint64> ids;
    QStringList mustLogin;
    QStringList toasts;
    // True expects exactly one error line about a failed fetch, false expects none.
    bool logsFailure;
};

// A cancel reply: the toast it ends with.
struct CancelReplyCase {
    Scenario scenario;
    qint64 id;
    QString toast;
    NoticeKind kind;
};

// One list page as the shared cases see it, with where its rules make it differ.
struct ListPageKind {
    const char* name;
    // The functions below cast the page down to the class this one creates, so the four must
    // belong to the same page.
    std::function<std::unique_ptr<ListPageViewModel>(ListPageViewModel::Dependencies)> make;
    std::function<QCoro::Task<>(ListPageViewModel&)> fetch;
    std::function<QCoro::Task<>(ListPageViewModel&, qint64)> cancel;
    std::function<std::vector<qint64>(const ListPageViewModel&)> ids;
    // Read by name through Qt's property system, as is rowCommand, so a renamed property shows up
    // as a failing test and not as a compile error.
    const char* rowsProperty;
    Route listRoute;
    Route cancelRoute;
    const char* listPath;
    const char* cancelPath;
    // The name the page gives when it asks for sign-in.
    QString page;
    QString cancelTopic;
    const char* rowCommand;
    std::vector<qint64> demoIds;
    qint64 cancelled;
    // The demo ids without `cancelled`, in the same order.
    std::vector<qint64> idsAfterCancel;
    // Whether the list is refreshed before the cancel's toast shows.
    bool refreshedBeforeToast;
    std::vector<ListReplyCase> replies;
    std::vector<CancelReplyCase> cancelReplies;
};

// GoogleTest finds this through the type's namespace and prints the page's name in its messages;
// without it a failure would show the struct as raw bytes.
void PrintTo(const ListPageKind& kind, std::ostream* out) {
    *out << kind.name;
}

// The first demo id is 2^53 + 1, which a double cannot hold: it would turn into 9007199254740992.
// An id that passes through a floating-point number on its way therefore fails the comparisons.
ListPageKind pendingFilePage() {
    return ListPageKind{
        .name = "PendingFile",
        .make = [](ListPageViewModel::Dependencies dependencies) -> std::unique_ptr<ListPageViewModel> {
            return std::make_unique<PendingFileViewViewModel>(std::move(dependencies));
        },
        .fetch =
            [](ListPageViewModel& page) {
                return static_cast<PendingFileViewViewModel&>(page).FetchPendingFiles();
            },
        .cancel = [](ListPageViewModel& page,
                     qint64 id) { return static_cast<PendingFileViewViewModel&>(page).CancelJob(id); },
        .ids =
            [](const ListPageViewModel& page) {
                // Keeps the order of the rows, as the comparisons are between ordered lists.
                std::vector<qint64> ids;
                for (const auto& row : static_cast<const PendingFileViewViewModel&>(page).files())
                    ids.push_back(row->Id);
                return ids;
            },
        .rowsProperty = "Files",
        .listRoute = Route::Jobs,
        .cancelRoute = Route::JobsCancel,
        .listPath = "/app-api/atenant/client/jobs",
        .cancelPath = "/app-api/atenant/client/jobs/cancel",
        .page = QStringLiteral("PendingFile"),
        .cancelTopic = BusTopics::CancelJob,
        .rowCommand = "CancelJob",
        .demoIds = {9007199254740993, 1001, 1002},
        .cancelled = 1001,
        .idsAfterCancel = {9007199254740993, 1002},
        .refreshedBeforeToast = true,
        // A success without rows says nothing about the jobs: the list stays, and it is logged.
        .replies =
            {
                {Scenario::TokenExpired,
                 {9007199254740993, 1001, 1002},
                 {QStringLiteral("PendingFile")},
                 {},
                 false},
                {Scenario::OtherCode, {9007199254740993, 1001, 1002}, {}, {}, false},
                {Scenario::NullData, {9007199254740993, 1001, 1002}, {}, {}, true},
                {Scenario::EmptyBody,
                 {9007199254740993, 1001, 1002},
                 {},
                 {QStringLiteral("获取文件列表失败")},
                 false},
                {Scenario::PlainText,
                 {9007199254740993, 1001, 1002},
                 {},
                 {QStringLiteral("获取文件列表失败")},
                 false},
                {Scenario::BadDate,
                 {9007199254740993, 1001, 1002},
                 {},
                 {QStringLiteral("获取文件列表失败")},
                 false},
            },
        // No answer at all: nothing is known to be cancelled. Any answer, whatever its code, counts.
        .cancelReplies =
            {
                {Scenario::Normal, 1001, QStringLiteral("已取消"), NoticeKind::Success},
                {Scenario::Normal, 5, QStringLiteral("已取消"), NoticeKind::Success},
                {Scenario::OtherCode, 1002, QStringLiteral("已取消"), NoticeKind::Success},
                {Scenario::DataObject, 1002, QStringLiteral("取消失败"), NoticeKind::Error},
                {Scenario::EmptyBody, 1002, QStringLiteral("取消失败"), NoticeKind::Error},
            },
    };
}

// Differs from the file page in three rules: the toast does not wait for the refresh, another
// error code empties the list, and a success without rows is not logged. Rows are identified by
// clientId here.
ListPageKind myDevicePage() {
    return ListPageKind{
        .name = "MyDevice",
        .make = [](ListPageViewModel::Dependencies dependencies) -> std::unique_ptr<ListPageViewModel> {
            return std::make_unique<MyDeviceViewViewModel>(std::move(dependencies));
        },
        .fetch =
            [](ListPageViewModel& page) {
                // The device page's fetch has the same method name as the file page's, although it
                // loads devices.
                return static_cast<MyDeviceViewViewModel&>(page).FetchPendingFiles();
            },
        .cancel = [](ListPageViewModel& page,
                     qint64 id) { return static_cast<MyDeviceViewViewModel&>(page).CancelComputer(id); },
        .ids =
            [](const ListPageViewModel& page) {
                std::vector<qint64> ids;
                for (const auto& row : static_cast<const MyDeviceViewViewModel&>(page).devices())
                    ids.push_back(row->clientId);
                return ids;
            },
        .rowsProperty = "Devices",
        .listRoute = Route::Devices,
        .cancelRoute = Route::DevicesCancel,
        .listPath = "/app-api/atenant/client/devices",
        .cancelPath = "/app-api/atenant/client/devices/cancel",
        .page = QStringLiteral("MyDevice"),
        .cancelTopic = BusTopics::CancelComputer,
        .rowCommand = "CancelComputer",
        .demoIds = {42, 43},
        .cancelled = 42,
        .idsAfterCancel = {43},
        .refreshedBeforeToast = false,
        // Another error code empties the list; a success without rows leaves it, unlogged.
        .replies =
            {
                {Scenario::Normal, {42, 43}, {}, {}, false},
                {Scenario::OtherCode, {}, {}, {}, false},
                {Scenario::TokenExpired, {42, 43}, {QStringLiteral("MyDevice")}, {}, false},
                {Scenario::NullData, {42, 43}, {}, {}, false},
                {Scenario::EmptyBody, {42, 43}, {}, {QStringLiteral("获取设备列表失败")}, false},
                {Scenario::PlainText, {42, 43}, {}, {QStringLiteral("获取设备列表失败")}, false},
            },
        .cancelReplies =
            {
                {Scenario::Normal, 5, QStringLiteral("已取消"), NoticeKind::Success},
                {Scenario::TokenExpired, 43, QStringLiteral("已取消"), NoticeKind::Success},
                {Scenario::DataObject, 43, QStringLiteral("取消失败"), NoticeKind::Error},
                {Scenario::EmptyBody, 43, QStringLiteral("取消失败"), NoticeKind::Error},
            },
    };
}

// Adds the page of the current parameter to the shared fixture, which supplies the bus, sign-in
// state, toasts, log and sandbox.
class ListPageViewModelTest : public PageViewModelFixture,
                              public ::testing::WithParamInterface<ListPageKind> {
protected:
    // The page gets pointers to the fixture's bus and toast manager, so it must not outlive the
    // test.
    std::unique_ptr<ListPageViewModel> makePage() {
        auto page = GetParam().make({.bus = &bus, .signIn = signInState});
        page->setToastManager(&toasts);
        return page;
    }

    // Runs the event loop until the page's own task is done, so the checks after it need no
    // polling.
    void fetch(ListPageViewModel& page) { QCoro::waitFor(GetParam().fetch(page)); }
    void cancel(ListPageViewModel& page, qint64 id) { QCoro::waitFor(GetParam().cancel(page, id)); }
    std::vector<qint64> idsOf(const ListPageViewModel& page) const { return GetParam().ids(page); }
};

TEST_P(ListPageViewModelTest, WithoutTokenAsksForSignInAndCallsNothing) {
    for (const QString& token :
         {QString(), QStringLiteral(""), QStringLiteral(" \t"), QStringLiteral("  ")}) {
        // Signs out first, so the null token means that there is no sign-in at all, while the
        // others are sign-ins whose token is empty or blank.
        signInState->loginResult.reset();
        // QString() is null but an empty literal is not, which is how the first two cases take
        // different paths.
        if (!token.isNull())
            signIn(token);
        mustLogin.clear();
        auto page = makePage();
        QSignalSpy loading(page.get(), &ListPageViewModel::IsLoadingChanged);

        fetch(*page);

        EXPECT_EQ(mustLogin, QStringList{GetParam().page}) << token.toStdString();
        // The page must stop before it shows itself as busy, not merely before it sends a request.
        EXPECT_EQ(loading.count(), 0);
    }
    // Checked after the loop, so one stray request or toast in any of the rounds is enough to
    // fail.
    EXPECT_TRUE(sandbox.requests().empty());
    EXPECT_TRUE(toasts.shown().isEmpty());
}

// Each reply after the demo rows were shown.
TEST_P(ListPageViewModelTest, RepliesDecideTheList) {
    signIn(QStringLiteral("tok-1"));
    for (const ListReplyCase& c : GetParam().replies) {
        const auto label = static_cast<int>(c.scenario);
        auto page = makePage();
        // Fills the list first; on an empty list, "kept the rows" and "removed the rows" would
        // look the same.
        sandbox.setScenario(GetParam().listRoute, Scenario::Normal);
        fetch(*page);
        ASSERT_EQ(idsOf(*page), GetParam().demoIds);
        // Drops the traces of the filling fetch, so that what follows belongs to the reply under
        // test.
        sandbox.clearRequests();
        mustLogin.clear();
        toasts.clear();
        log.clear();
        sandbox.setScenario(GetParam().listRoute, c.scenario);

        fetch(*page);

        // On the device page, for example, OtherCode turns {42, 43} into an empty list, while
        // NullData leaves both rows.
        EXPECT_EQ(idsOf(*page), c.ids) << label;
        EXPECT_EQ(mustLogin, c.mustLogin) << label;
        EXPECT_EQ(toasts.texts(), c.toasts) << label;
        EXPECT_EQ(errorLines("Failed to fetch"), c.logsFailure ? 1 : 0) << label;
        EXPECT_FALSE(page->isLoading()) << label;
    }
}

// As the layout does: through the command object of the row's property, with any parameter.
TEST_P(ListPageViewModelTest, RowCommandsSendTheirOwnIdOnTheBus) {
    signIn(QStringLiteral("tok-1"));
    std::vector<qint64> sent;
    int texts = 0;
    auto idSubscription =
        bus.subscribe<qint64>(GetParam().cancelTopic, [&](const qint64& id) { sent.push_back(id); });
    // Listens on the same topic for another message type: an id sent as text would be counted here
    // and not in `sent`.
    auto textSubscription = bus.subscribe<QString>(GetParam().cancelTopic, [&](const QString&) { ++texts; });
    auto page = makePage();
    fetch(*page);
    // The rows as the layout reads them.
    const auto rows = page->property(GetParam().rowsProperty).value<QList<QObject*>>();
    ASSERT_EQ(static_cast<std::size_t>(rows.size()), GetParam().demoIds.size());

    auto* first =
        qobject_cast<Pelmo::Mvvm::Command*>(rows.front()->property(GetParam().rowCommand).value<QObject*>());
    auto* last =
        qobject_cast<Pelmo::Mvvm::Command*>(rows.back()->property(GetParam().rowCommand).value<QObject*>());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // The parameter 1.0 must be ignored: the row sends its own id with it and without it.
    first->execute(QVariant(1.0));
    first->execute();
    last->execute();

    const qint64 firstId = GetParam().demoIds.front();
    // For the file page that is 9007199254740993 twice and then 1002.
    EXPECT_EQ(sent, (std::vector<qint64>{firstId, firstId, GetParam().demoIds.back()}));
    EXPECT_EQ(texts, 0);
    EXPECT_TRUE(first->canExecute());
}

TEST_P(ListPageViewModelTest, ShownPageCancelsThroughTheBusAndRefreshes) {
    signIn(QStringLiteral("tok-1"));
    auto page = makePage();
    page->Activate();
    // Waits for the end of the first fetch as well as its rows, so that no loading change of that
    // fetch is recorded below.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return idsOf(*page) == GetParam().demoIds && !page->isLoading(); }, 5000));
    QList<bool> loading;
    QObject::connect(page.get(), &ListPageViewModel::IsLoadingChanged,
                     [&] { loading.append(page->isLoading()); });

    // No method of the page is called: the message alone must reach it, which requires the page to
    // be active.
    bus.send<qint64>(GetParam().cancelled, GetParam().cancelTopic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown().isEmpty(); }, 5000));
    if (GetParam().refreshedBeforeToast) {
        // The refresh ran before the toast: the list no longer has the row.
        EXPECT_EQ(requestsTo(GetParam().listPath).size(), 2u);
        EXPECT_EQ(idsOf(*page), GetParam().idsAfterCancel);
    }
    // One busy period up to the toast, even on the page whose refresh runs before it.
    EXPECT_EQ(loading, (QList<bool>{true, false}));
    EXPECT_FALSE(page->isLoading());
    // On the device page the refresh may still be under way when the toast shows, so the final
    // list is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idsOf(*page) == GetParam().idsAfterCancel; }, 5000));

    const auto cancels = requestsTo(GetParam().cancelPath);
    ASSERT_EQ(cancels.size(), 1u);
    // Compared as a number, so an id sent as a string would fail.
    EXPECT_EQ(nlohmann::json::parse(cancels[0].body).at("id"), GetParam().cancelled);
    EXPECT_EQ(cancels[0].header("Authorization"), "Bearer tok-1");
    // Compares the whole notice, so its duration and style are part of the expected behaviour
    // along with the text.
    const Pelmo::Mvvm::Notice expected{.text = QStringLiteral("已取消"),
                                       .kind = NoticeKind::Success,
                                       .duration = std::chrono::milliseconds(3000),
                                       .styleClass = QStringLiteral("Light")};
    EXPECT_EQ(toasts.shown(), QList<Pelmo::Mvvm::Notice>{expected});
}

// "已取消" means cancelled and "取消失败" means cancelling failed. Id 5 is not among the demo rows, yet a
// normal answer to it counts as a success.
TEST_P(ListPageViewModelTest, CancelToastFollowsWhetherTheServiceAnswered) {
    signIn(QStringLiteral("tok-1"));
    for (const CancelReplyCase& c : GetParam().cancelReplies) {
        const auto label = static_cast<int>(c.scenario);
        sandbox.setScenario(GetParam().cancelRoute, c.scenario);
        sandbox.clearRequests();
        toasts.clear();
        // A new page that is never activated, so a request to the list path can come from nothing
        // but the refresh.
        auto page = makePage();

        cancel(*page, c.id);

        ASSERT_EQ(toasts.shown().size(), 1) << label;
        EXPECT_EQ(toasts.shown()[0].text, c.toast) << label;
        EXPECT_EQ(toasts.shown()[0].kind, c.kind) << label;
        EXPECT_FALSE(page->isLoading()) << label;
        if (GetParam().refreshedBeforeToast) {
            EXPECT_EQ(requestsTo(GetParam().listPath).size(), 1u) << "refreshed before the toast; " << label;
        }
        // On the device page the refresh can follow the toast; settling first gives it time to be
        // counted.
        ASSERT_TRUE(settle());
        EXPECT_EQ(requestsTo(GetParam().listPath).size(), 1u) << "the refresh runs either way; " << label;
    }
}

// One page is destroyed in the middle of a fetch, the other in the middle of a cancel, both with
// their request still open.
TEST_P(ListPageViewModelTest, PageReplacedDuringAFetchOrCancelIsLeftAlone) {
    signIn(QStringLiteral("tok-1"));
    sandbox.setScenario(GetParam().listRoute, Scenario::Hang);
    sandbox.setScenario(GetParam().cancelRoute, Scenario::Hang);
    auto fetching = makePage();
    fetching->Activate();
    auto cancelling = makePage();
    // Not waited for, because the hanging route would not let the task finish.
    Pelmo::Mvvm::fireAndForget(GetParam().cancel(*cancelling, GetParam().cancelled), "test cancel");
    // Both requests must have reached the sandbox before the pages go, or the test would destroy
    // idle pages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.requests().size() == 2; }, 5000));

    fetching.reset();
    cancelling.reset();
    // The hanging requests now end with an empty answer, which would toast on a live page.
    sandbox.releaseHangs();
    // Makes sure both late answers went out before the checks, as silence would otherwise prove
    // nothing.
    ASSERT_TRUE(waitForAnswers(GetParam().listPath, 1));
    ASSERT_TRUE(waitForAnswers(GetParam().cancelPath, 1));
    ASSERT_TRUE(settle());

    EXPECT_TRUE(toasts.shown().isEmpty());
    // The one request is the activation's own fetch; a refresh by the destroyed page would be the
    // second.
    EXPECT_EQ(requestsTo(GetParam().listPath).size(), 1u) << "no refresh for a page that is gone";
}

// Runs the six tests above once for each page, twelve in all. The page's name becomes the end of
// the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothListPages, ListPageViewModelTest,
                         ::testing::Values(pendingFilePage(), myDevicePage()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
