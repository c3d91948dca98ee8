/*
 * Starts a local sandbox service, points the process-wide AppConfig and API identity at it, and
 * builds a dialog whose outside dependencies are test doubles. A test presses the button through
 * openQrPage, takes the state from the recorded address, hands the dialog a callback text with
 * that state, waits until loading ends and reads the request bodies the sandbox kept.
 * Configuration and identity are global, so SetUp installs them before the dialog exists and
 * TearDown resets them after it is gone.
 */
#pragma once

#include "app/Services/ConfigStoreTestHome.h"

#include "Dialogs/CustomDemoDialogViewModel.h"
#include "Platform/SingleInstance/InstancePipeLoop.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/UrlActivation.h"
#include "Services/API.h"
#include "Services/AppConfig.h"
#include "Services/SignInState.h"
#include "support/Mvvm/NoticeRecorder.h"
#include "support/Platform/FakeClipboardReader.h"
#include "support/Platform/RecordingUrlOpener.h"

#include "SandboxConfig.h"
#include "SandboxReplies.h"
#include "SandboxService.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

// A sign-in dialog waiting for WeChat, against the sandbox service, with the desktop replaced:
// a recording browser, a clipboard the test fills, a URL activation and an instance pipe loop
// of its own (a socket in a private folder), and a main window that is there when the test
// says so. The clipboard timer ticks every few milliseconds.
class WechatDialogFixture : public ::testing::Test {
protected:
    using Dialog = Pelmo::Dialogs::CustomDemoDialogViewModel;

    void SetUp() override {
        // Port 0 asks the system for a free port, so the address can be read only after the start
        // has succeeded.
        ASSERT_TRUE(sandbox.start("127.0.0.1", 0));
        savedConfig = Pelmo::Services::AppConfig::current();
        Pelmo::Services::AppConfig config;
        config.apiHost = QString::fromStdString(sandbox.address());
        config.updateFeedHost = config.webHost = config.apiHost;
        // These three values come back in the QR address that the tests match as a whole; a change
        // here needs the same change in the expected pattern.
        config.wechatOpenPlatformHost = QStringLiteral("https://open.example.test");
        config.wechatAppId = QStringLiteral("wx0123456789abcdef");
        config.wechatRedirectUri = QStringLiteral("https://svc.example.test/wx-ok.html");
        config.signClientId = QString::fromStdString(keys.clientId);
        config.signSecret = QString::fromStdString(keys.secret);
        config.dmtpVerifyToken = QStringLiteral("verify");
        Pelmo::Services::AppConfig::setCurrent(config);
        signInState->os = QStringLiteral("Linux test");
        signInState->desktopIp = QStringLiteral("127.0.0.1");
        Pelmo::Services::API::setIdentity(signInState);

        pipe = std::make_unique<Pelmo::Platform::InstancePipeLoop>(Pelmo::Platform::InstancePipeLoop::Options{
            .socketPath = pipePath(), .retryDelay = std::chrono::milliseconds(20), .mayServe = [] {
                return true;
            }});
        vm = makeDialog();
    }

    // The dialog goes first, because its dependencies hand out a raw pointer to the pipe loop.
    void TearDown() override {
        vm.reset();
        pipe.reset();
        Pelmo::Services::API::setIdentity(nullptr);
        Pelmo::Services::AppConfig::setCurrent(savedConfig);
        sandbox.stop();
    }

    // Tests call this again to replace vm. Browser, clipboard, toasts and the registration count
    // are shared by all dialogs of one test, so their records add up unless cleared. The lambdas
    // capture the fixture, which must therefore outlive the dialog.
    std::unique_ptr<Dialog> makeDialog() {
        Dialog::Dependencies dependencies;
        dependencies.clipboard = clipboard;
        dependencies.browser = browser;
        // Read at the time of the call, so a test can change hasWindow after the dialog is built.
        dependencies.hasTopLevel = [this] { return hasWindow; };
        dependencies.activation = [this] { return &activation; };
        dependencies.pipe = [this] { return pipe.get(); };
        dependencies.registerUrlScheme = [this] { ++registrations; };
        dependencies.monitorInterval = std::chrono::milliseconds(5);
        dependencies.signedIn = [state = signInState](const Pelmo::Models::MorvaClientLoginResultVo& result) {
            state->loginResult = result;
        };
        auto dialog = std::make_unique<Dialog>(std::move(dependencies));
        dialog->setToastManager(&toasts);
        return dialog;
    }

    QString pipePath() const { return Pelmo::Platform::InstancePipePath::in(runtime.path() + "/TirsaPelmo"); }

    // Presses the WeChat button and returns the state the QR page carries.
    QString openQrPage(Dialog& dialog) {
        dialog.openWechatLoginPage()->execute();
        // Empty means that nothing was ever opened. After an earlier press, a press that opens no
        // page returns the earlier state again.
        if (browser->opened().isEmpty())
            return {};
        return QUrlQuery(browser->opened().back()).queryItemValue(QStringLiteral("state"));
    }

    static QString callback(const QString& code, const QString& state) {
        return QStringLiteral("pelmo://login?code=%1&state=%2").arg(code, state);
    }

    // The sign-in started by an accepted callback has ended.
    static bool waitUntilIdle(Dialog& dialog) {
        // Runs the event loop for at most 10 seconds, and returns true at once when the callback
        // was refused and nothing is loading.
        return QTest::qWaitFor([&] { return !dialog.isLoading(); }, 10000);
    }

    // Bodies of the scan calls in the order the sandbox lists them; a body that is not JSON throws
    // and fails the test.
    std::vector<nlohmann::json> scanBodies() const {
        std::vector<nlohmann::json> bodies;
        const auto& info = Pelmo::Sandbox::routeInfo(Pelmo::Sandbox::Route::LoginScan);
        for (const auto& request : sandbox.requests())
            if (request.path.ends_with(info.path))
                bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }

    ConfigStoreTestHome home;
    // Must stay above sandbox, whose initializer reads it.
    const Pelmo::Sandbox::SigningKeys keys = Pelmo::Sandbox::sandboxSigningKeys();
    Pelmo::Sandbox::SandboxService sandbox{Pelmo::Sandbox::SandboxData::demo(), keys};
    // Stays empty when no configuration was set before, and TearDown then restores exactly that.
    std::optional<Pelmo::Services::AppConfig> savedConfig;
    // Where the dialog hands its sign-in, and the REST client's identity.
    std::shared_ptr<Pelmo::Services::SignInState> signInState =
        std::make_shared<Pelmo::Services::SignInState>();
    Pelmo::Mvvm::NoticeRecorder toasts;
    std::shared_ptr<Pelmo::Platform::FakeClipboardReader> clipboard =
        std::make_shared<Pelmo::Platform::FakeClipboardReader>();
    std::shared_ptr<Pelmo::Platform::RecordingUrlOpener> browser =
        std::make_shared<Pelmo::Platform::RecordingUrlOpener>();
    Pelmo::Platform::UrlActivation activation;
    QTemporaryDir runtime;
    std::unique_ptr<Pelmo::Platform::InstancePipeLoop> pipe;
    bool hasWindow = true;
    int registrations = 0;
    std::unique_ptr<Dialog> vm;
};
