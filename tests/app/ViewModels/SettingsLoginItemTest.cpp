/*
 * Checks how the settings page turns the start-at-login choice into login item requests, and what
 * it saves, logs and toasts for each outcome. Pages made by the fixture share one serial queue and
 * take the scripted backend that is current when they are made, so a change can outlive the page
 * that asked for it. A change may still be queued when the call that asked for it returns, which
 * is why tests call settle() before they read results. The static helpers that escape text, build
 * scripts and find the bundle are tested without the fixture.
 */
#include "app/Services/ConfigStoreTestHome.h"

#include "Mvvm/MessageBus.h"
#include "Mvvm/SerialTaskQueue.h"
#include "Platform/LoginItems/LoginItems.h"
#include "Services/ConfigStoreService.h"
#include "Services/LocalConfig.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/SettingsViewViewModel.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using Pelmo::Mvvm::MessageBus;
using Pelmo::Mvvm::SerialTaskQueue;
using Pelmo::Platform::LoginItemRequest;
using Pelmo::Platform::LoginItemRun;
using Pelmo::Platform::LoginItems;
using Pelmo::Services::ConfigStoreService;
using Pelmo::ViewModels::BusTopics;
using Pelmo::ViewModels::SettingsViewViewModel;

namespace {

// Login items that answer from a script of outcomes and record every request, with how many
// runs overlapped.
class ScriptedLoginItems final : public LoginItems {
public:
    // The default is a run that started, exited with 0 and took no time. It is also the answer
    // once the script of outcomes is used up.
    struct Outcome {
        LoginItemRun run{.started = true, .exitCode = 0, .standardError = {}};
        // When set, the task throws and the run above is never returned.
        bool throws = false;
        // Keeps the request in progress for a while, so that a second one started too early would
        // be counted as overlapping.
        std::chrono::milliseconds delay{0};
    };

    QCoro::Task<LoginItemRun> add(LoginItemRequest request) override {
        return answer("add", std::move(request));
    }
    QCoro::Task<LoginItemRun> remove(LoginItemRequest request) override {
        return answer("remove", std::move(request));
    }
    void openSettings() override { ++settingsOpened; }

    // Taken from the front, one for each request, whether it adds or removes.
    std::deque<Outcome> outcomes;
    std::vector<std::pair<std::string, LoginItemRequest>> requests;
    // Filled when a run ends, in contrast to requests, which is filled when it begins. Runs that
    // throw are included.
    std::vector<std::string> finished;
    int running = 0;
    // The highest value running has reached; 1 means that no two runs overlapped.
    int maxRunning = 0;
    int settingsOpened = 0;

private:
    QCoro::Task<LoginItemRun> answer(std::string kind, LoginItemRequest request) {
        // Copied, because pop_front() destroys the element it came from.
        const Outcome outcome = outcomes.empty() ? Outcome{} : outcomes.front();
        if (!outcomes.empty())
            outcomes.pop_front();
        // Recorded before the wait, so a request is visible while it is still in progress.
        requests.emplace_back(kind, std::move(request));
        maxRunning = std::max(maxRunning, ++running);
        co_await QCoro::sleepFor(outcome.delay);
        // The bookkeeping comes before the throw, so a failing run does not stay counted as
        // running.
        --running;
        finished.push_back(kind);
        if (outcome.throws)
            throw std::runtime_error("backend broke");
        co_return outcome.run;
    }
};

class SettingsLoginItem : public ::testing::Test {
protected:
    SettingsLoginItem() {
        subscription =
            bus.subscribe<QString>(BusTopics::Toast, [this](const QString& text) { toasts << text; });
    }

    // The default directory has no .app folder above it, so the bundle path is then the directory
    // itself. Backend and queue are copied from the fixture at this moment; replacing loginItems
    // later does not affect a page already made.
    std::unique_ptr<SettingsViewViewModel>
    makeViewModel(QString directory = QStringLiteral("/opt/pelmo/bin")) {
        SettingsViewViewModel::Dependencies dependencies;
        dependencies.loginItems = loginItems;
        dependencies.loginItemQueue = queue;
        dependencies.applicationDirectory = [directory] { return directory; };
        dependencies.bus = &bus;
        return std::make_unique<SettingsViewViewModel>(std::move(dependencies));
    }

    // Turns a local event loop in slices of 5 ms until the queue is idle. The loop has to run,
    // because the scripted delays end on its timers and a plain sleep would hold them up. There is
    // no time limit, so a queue that never becomes idle hangs the test.
    void settle() {
        while (queue->isBusy()) {
            QEventLoop loop;
            QTimer::singleShot(5ms, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    // Returns nullopt when no configuration could be loaded, which keeps "nothing was saved" apart
    // from "false was saved".
    std::optional<bool> savedAutoStart() {
        const auto config = QCoro::waitFor(ConfigStoreService::LoadConfigAsync());
        return config ? std::optional(config->AutoStart) : std::nullopt;
    }

    ConfigStoreTestHome home;
    MessageBus bus;
    MessageBus::Subscription subscription;
    QStringList toasts;
    std::shared_ptr<ScriptedLoginItems> loginItems = std::make_shared<ScriptedLoginItems>();
    std::shared_ptr<SerialTaskQueue> queue = std::make_shared<SerialTaskQueue>("test login item");
};

// These two texts are expected when the backend throws. A run that is refused or does not start is
// only logged.
const QString kAddFailed =
    QStringLiteral("抱歉，设置开机启动失败！您可打开 系统设置 -> 通用 -> 登录项与扩展，点击加号选择汀岚栖禾");
const QString kRemoveFailed =
    QStringLiteral("抱歉，移除开机启动失败！您可打开 系统设置 -> 通用 -> 登录项与扩展，删除汀岚栖禾");

TEST(SettingsViewViewModelTexts, EscapesAppleScriptAndShellArguments) {
    struct Case {
        QString input, appleScript, shell;
    };
    // Backslashes are doubled and quotes get one in front, so a\b"c becomes a\\b\"c. The shell
    // form is the same text inside double quotes, which turns even a null string into a pair of
    // quotes. The input ending in a backslash matters because a single one there would escape the
    // closing quote.
    for (const Case& c :
         {Case{QString(), QString(), QStringLiteral("\"\"")},
          Case{QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("\"plain\"")},
          Case{QStringLiteral(R"(a\b"c)"), QStringLiteral(R"(a\\b\"c)"), QStringLiteral(R"("a\\b\"c")")},
          Case{QStringLiteral(R"(a"b\)"), QStringLiteral(R"(a\"b\\)"), QStringLiteral(R"("a\"b\\")")},
          Case{QStringLiteral("汀岚"), QStringLiteral("汀岚"), QStringLiteral("\"汀岚\"")}}) {
        EXPECT_EQ(SettingsViewViewModel::EscapeAppleScriptString(c.input), c.appleScript)
            << c.input.toStdString();
        EXPECT_EQ(SettingsViewViewModel::EscapeShellArgument(c.input), c.shell) << c.input.toStdString();
    }
}

TEST(SettingsViewViewModelTexts, BuildsTheAddAndRemoveScriptsExactly) {
    // The scripts are compared to the last space: 12 before the tell block's lines, 16 before the
    // statements in it and 8 after the final newline.
    const QString s12(12, QLatin1Char(' ')), s16(16, QLatin1Char(' ')), s8(8, QLatin1Char(' '));
    // Both scripts delete by name first, so adding again replaces the earlier item and does not
    // leave a second one.
    const QString head = QStringLiteral("\n") + s12 + QStringLiteral("tell application \"System Events\"\n") +
                         s16 + QStringLiteral("delete every login item whose name is \"汀岚栖禾客户端\"\n");
    const QString tail = s12 + QStringLiteral("end tell\n") + s8;
    EXPECT_EQ(
        SettingsViewViewModel::AddLoginItemScript(QStringLiteral("/Applications/X.app")),
        head + s16 +
            QStringLiteral(
                "make login item at end with properties {path:\"/Applications/X.app\", hidden:false}\n") +
            tail);
    // A quote and a backslash in the path must arrive escaped, or they would end the AppleScript
    // string early or change it.
    EXPECT_EQ(SettingsViewViewModel::AddLoginItemScript(QStringLiteral(R"(/Apps/a"b\c.app)")),
              head + s16 +
                  QStringLiteral(
                      R"(make login item at end with properties {path:"/Apps/a\"b\\c.app", hidden:false})") +
                  QStringLiteral("\n") + tail);
    // Removing is the add script without its "make login item" line.
    EXPECT_EQ(SettingsViewViewModel::RemoveLoginItemScript(), head + tail);
}

TEST(SettingsViewViewModelTexts, FindsTheBundleAboveTheProgram) {
    struct Case {
        const char* directory;
        const char* bundle;
    };
    // The nearest folder ending in .app wins, in upper or lower case: /a.app/b.app/c gives
    // /a.app/b.app. A folder named just .app counts too, and a path without a match comes back
    // unchanged.
    for (const Case& c :
         {Case{"/Applications/X.app/Contents/MacOS", "/Applications/X.app"},
          Case{"/opt/y/X.APP/bin", "/opt/y/X.APP"}, Case{"/opt/pelmo/bin", "/opt/pelmo/bin"},
          Case{"/opt/.app/bin", "/opt/.app"}, Case{"/a.app/b.app/c", "/a.app/b.app"}, Case{"/", "/"}}) {
        EXPECT_EQ(SettingsViewViewModel::GetAppBundlePathFromBaseDirectory(QString::fromUtf8(c.directory)),
                  QString::fromUtf8(c.bundle))
            << c.directory;
    }
}

TEST_F(SettingsLoginItem, ASuccessfulAddSavesTheChoiceAndToasts) {
    // Created before the view model, so that it is there for everything the page logs.
    LogCapture log;
    auto viewModel = makeViewModel(QStringLiteral("/Applications/X.app/Contents/MacOS"));
    viewModel->setAutoStart(true);
    viewModel->autoStartChangedCommand()->execute(true);
    settle();

    ASSERT_EQ(loginItems->requests.size(), 1u);
    const auto& [kind, request] = loginItems->requests.front();
    EXPECT_EQ(kind, "add");
    EXPECT_EQ(request.name, QStringLiteral("汀岚栖禾客户端"));
    // The bundle lies two levels above the program directory passed in.
    EXPECT_EQ(request.bundlePath, QStringLiteral("/Applications/X.app"));
    EXPECT_EQ(request.script,
              SettingsViewViewModel::AddLoginItemScript(QStringLiteral("/Applications/X.app")));
    // Compares an optional with a plain value, so a configuration that was never saved fails here
    // as well.
    EXPECT_EQ(savedAutoStart(), true);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("已启用开机启动")});
    EXPECT_TRUE(log.contains("[info] AutoStart changed to: True"));
    EXPECT_TRUE(log.contains("[info] " + request.script.toStdString()));
    EXPECT_TRUE(log.contains("[info] 已成功添加到登录项"));
    EXPECT_TRUE(viewModel->autoStart());
}

TEST_F(SettingsLoginItem, RunOutcomesAreLoggedOrToastedAsEachDeserves) {
    struct Case {
        const char* name;
        bool add;
        ScriptedLoginItems::Outcome outcome;
        // Here nullopt means that nothing may be written.
        std::optional<bool> saved;
        QStringList toasts;
        const char* logLine;
        int settingsOpened;
    };
    // Only a run that started and exited with 0 saves the choice. A refused run logs its error
    // text, one that did not start logs a line of its own, and an exception also sends a toast.
    // The system settings are opened only when an add throws, and a successful removal is logged
    // without a toast.
    const std::vector<Case> cases = {
        {"add refused",
         true,
         {{true, 1, QStringLiteral("denied")}, false, 0ms},
         std::nullopt,
         {},
         "[error] ❌ AppleScript 执行失败: denied",
         0},
        {"add not started",
         true,
         {{false, -1, {}}, false, 0ms},
         std::nullopt,
         {},
         "[error] Failed start AppleScript",
         0},
        {"add broke",
         true,
         {{}, true, 0ms},
         std::nullopt,
         {kAddFailed},
         "[error] Failed to execute script",
         1},
        {"remove done", false, {{true, 0, {}}, false, 0ms}, false, {}, "[info] login item removed", 0},
        {"remove refused",
         false,
         {{true, 2, QStringLiteral("nope")}, false, 0ms},
         std::nullopt,
         {},
         "[error] Failed remove login item. 执行失败: nope",
         0},
        {"remove not started",
         false,
         {{false, -1, {}}, false, 0ms},
         std::nullopt,
         {},
         "[error] Failed start AppleScript when delete",
         0},
        {"remove broke",
         false,
         {{}, true, 0ms},
         std::nullopt,
         {kRemoveFailed},
         "[error] Failed to execute remove script",
         0},
    };
    for (const Case& c : cases) {
        // Each case gets a home of its own, so a value saved by an earlier case cannot be read
        // back as this one's.
        ConfigStoreTestHome caseHome;
        toasts.clear();
        // Must be replaced before makeViewModel(), which hands the current pointer to the page.
        loginItems = std::make_shared<ScriptedLoginItems>();
        loginItems->outcomes.push_back(c.outcome);
        auto viewModel = makeViewModel();
        viewModel->setAutoStart(c.add);
        viewModel->AutoStartChanged(c.add);
        settle();

        EXPECT_EQ(savedAutoStart(), c.saved) << c.name;
        EXPECT_EQ(toasts, c.toasts) << c.name;
        EXPECT_TRUE(caseHome.log().find(c.logLine) != std::string::npos) << c.name << "\n" << caseHome.log();
        EXPECT_EQ(loginItems->settingsOpened, c.settingsOpened) << c.name;
        EXPECT_EQ(viewModel->autoStart(), c.add) << c.name << ": the box keeps the user's choice";
    }
}

TEST_F(SettingsLoginItem, ChangesRunOneAtATimeInTheOrderAsked) {
    // The first run is the slowest, so if the changes overlapped, the removal would finish ahead
    // of it and both the order and maxRunning would be wrong.
    loginItems->outcomes = {{.delay = 40ms}, {.delay = 0ms}, {.delay = 10ms}};
    auto first = makeViewModel();
    first->AutoStartChanged(true);
    first.reset(); // the page is replaced while its change runs
    auto second = makeViewModel();
    second->AutoStartChanged(false);
    second->AutoStartChanged(true);
    settle();

    EXPECT_EQ(loginItems->finished, (std::vector<std::string>{"add", "remove", "add"}));
    EXPECT_EQ(loginItems->maxRunning, 1);
    // The change asked for last decides what stays saved.
    EXPECT_EQ(savedAutoStart(), true);
    // One for each add, including the one whose page is already gone; the removal between them
    // sends none.
    EXPECT_EQ(toasts.size(), 2);
}

TEST_F(SettingsLoginItem, LoadConfigShowsTheSavedChoiceWithoutChangingTheLoginItem) {
    // Written straight to the store, so that no login item request comes from the preparation
    // itself.
    QCoro::waitFor(ConfigStoreService::SaveAutoStart(true));
    auto viewModel = makeViewModel();
    // Constructing the page does not load anything; the saved choice appears only after
    // loadConfig.
    EXPECT_FALSE(viewModel->autoStart());
    EXPECT_TRUE(viewModel->versionTip().isEmpty());
    EXPECT_TRUE(QCoro::waitFor(viewModel->loadConfig()->executeAsync()));
    EXPECT_TRUE(viewModel->autoStart());
    // Gives a change queued by mistake the time to reach the backend, since checking at once could
    // miss it.
    settle();
    EXPECT_TRUE(loginItems->requests.empty());
}

// The page host activates a shown page's view model by this name.
TEST_F(SettingsLoginItem, ThePageHostsActivationLoadsTheSavedChoice) {
    QCoro::waitFor(ConfigStoreService::SaveAutoStart(true));
    auto viewModel = makeViewModel();
    // The lookup goes through the meta-object at run time, so renaming the method would still
    // compile and fail only here.
    ASSERT_TRUE(QMetaObject::invokeMethod(viewModel.get(), "Activate"));
    // The invocation does not wait for the load, so the value is polled, 200 times 5 ms or about a
    // second at most.
    for (int i = 0; i < 200 && !viewModel->autoStart(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(5ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(viewModel->autoStart());
    settle();
    EXPECT_TRUE(loginItems->requests.empty());
}

} // namespace
