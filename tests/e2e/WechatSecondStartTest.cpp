/*
 * Drives a browser callback from end to end across two processes. The test process holds the
 * instance lock, runs a local sandbox service and lets a sign-in view model open its login page
 * into a recording opener. The state value in that opened address goes into a callback link, which
 * the real program receives as its argument and writes to the pipe. The test then checks the
 * dialog's result, the scan request that reached the sandbox and the child's log. Lock, sandbox
 * and configuration must be in place before the dialog runs its command.
 */
#include "PelmoProcessFixture.h"

#include "Dialogs/CustomDemoDialogViewModel.h"
#include "Platform/SingleInstance/InstancePipeLoop.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/SingleInstanceLock.h"
#include "Services/AppConfig.h"
#include "support/Platform/FakeClipboardReader.h"
#include "support/Platform/RecordingUrlOpener.h"

#include "SandboxConfig.h"
#include "SandboxReplies.h"
#include "SandboxService.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

using Pelmo::Dialogs::CustomDemoDialogViewModel;
using Pelmo::Platform::InstancePipeLoop;
using Pelmo::Platform::SingleInstanceLock;
using Pelmo::Services::AppConfig;

namespace {

class WechatSecondStartTest : public PelmoProcessFixture {};

} // namespace

// The test plays the running instance: it holds the lock, serves the pipe and has a sign-in
// dialog waiting for WeChat. The browser's callback starts the real program a second time.
TEST_F(WechatSecondStartTest, CallbackArgumentOfASecondStartSignsTheWaitingDialogIn) {
    // Taken first because the loop's mayServe asks for this lock, and because the child must find
    // it held to forward its argument instead of becoming the first instance.
    auto lock = SingleInstanceLock::tryAcquire(runtimeFolder());
    ASSERT_EQ(lock.outcome, SingleInstanceLock::Outcome::Acquired);

    const auto keys = Pelmo::Sandbox::sandboxSigningKeys();
    Pelmo::Sandbox::SandboxService sandbox(Pelmo::Sandbox::SandboxData::demo(), keys);
    ASSERT_TRUE(sandbox.start("127.0.0.1", 0));
    // The configuration is shared by the whole test process, so the old one is kept and put back
    // at the end.
    const auto savedConfig = AppConfig::current();
    AppConfig config;
    config.apiHost = config.updateFeedHost = config.webHost = config.wechatOpenPlatformHost =
        config.wechatRedirectUri = QString::fromStdString(sandbox.address());
    config.wechatAppId = QStringLiteral("wx0123456789abcdef");
    config.signClientId = QString::fromStdString(keys.clientId);
    config.signSecret = QString::fromStdString(keys.secret);
    config.dmtpVerifyToken = QStringLiteral("verify");
    AppConfig::setCurrent(config);
    std::optional<Pelmo::Models::MorvaClientLoginResultVo> signedIn;

    // Declared before the dialog, which reaches it by reference, so it is destroyed after the
    // dialog.
    InstancePipeLoop loop({.socketPath = Pelmo::Platform::InstancePipePath::in(runtimeFolder()),
                           .mayServe = [] { return SingleInstanceLock::isHeldByThisProcess(); }});
    auto browser = std::make_shared<Pelmo::Platform::RecordingUrlOpener>();
    CustomDemoDialogViewModel::Dependencies dependencies;
    dependencies.clipboard = std::make_shared<Pelmo::Platform::FakeClipboardReader>();
    dependencies.browser = browser;
    dependencies.hasTopLevel = [] { return false; };
    dependencies.activation = [] { return nullptr; };
    dependencies.pipe = [&loop] { return &loop; };
    dependencies.registerUrlScheme = [] {};
    dependencies.signedIn = [&signedIn](const Pelmo::Models::MorvaClientLoginResultVo& result) {
        signedIn = result;
    };
    CustomDemoDialogViewModel dialog(std::move(dependencies));
    QSignalSpy closes(&dialog, &CustomDemoDialogViewModel::RequestClose);
    dialog.openWechatLoginPage()->execute();
    // No event loop runs between the command and these checks, so the page must be opened and the
    // pipe listening by the time execute() returns.
    ASSERT_EQ(browser->opened().size(), 1);
    ASSERT_TRUE(loop.isListening());
    const QString state = QUrlQuery(browser->opened().front()).queryItemValue(QStringLiteral("state"));

    QProcess* second = start({QStringLiteral("pelmo://login?code=E2E-CODE&state=") + state});
    ASSERT_TRUE(waitForExit(second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The child's exit only shows that its line was handed over; the dialog finishes the sign-in
    // on its own time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closes.isEmpty(); }, 15000));

    EXPECT_EQ(closes.front().at(1), QVariant(true));
    ASSERT_TRUE(signedIn);
    std::vector<nlohmann::json> scans;
    for (const auto& request : sandbox.requests())
        if (request.path.ends_with(Pelmo::Sandbox::routeInfo(Pelmo::Sandbox::Route::LoginScan).path))
            scans.push_back(nlohmann::json::parse(request.body));
    // Exactly one scan: a callback handled twice would use the code twice.
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0]["code"], "E2E-CODE");
    EXPECT_EQ(scans[0]["state"], state.toStdString());
    EXPECT_TRUE(log().contains("[INF] args write to pipe = pelmo://login\n"));
    EXPECT_FALSE(log().contains("E2E-CODE"));

    AppConfig::setCurrent(savedConfig);
}
