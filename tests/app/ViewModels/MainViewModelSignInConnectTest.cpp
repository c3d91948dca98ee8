#include "app/PrinterLinks/PrinterLinksFixture.h"
#include "app/PrinterLinks/SimPush.h"
#include "app/Services/ConfigStoreTestHome.h"

#include "Dialogs/CustomDemoDialogViewModel.h"
#include "Services/AppConfig.h"

#include "SandboxConfig.h"
#include "SandboxService.h"

#include <gmock/gmock.h>

using Pelmo::Dialogs::CustomDemoDialogViewModel;
using pelmo::printersim::SimRecord;
using Pelmo::Services::AppConfig;

namespace {

// The whole road: the real sign-in dialog's view model signs in at the sandbox service, the
// main view model connects to the account's printers (127.0.0.1 and 127.0.0.2) with the
// installation's token and the signed-in user's identity.
class SignInThenConnect : public PrinterLinksFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.start("127.0.0.1", 0));
        savedConfig = AppConfig::current();
        const auto keys = Pelmo::Sandbox::sandboxSigningKeys();
        AppConfig config;
        config.apiHost = QString::fromStdString(sandbox.address());
        config.updateFeedHost = config.webHost = config.wechatOpenPlatformHost = config.apiHost;
        config.wechatAppId = QStringLiteral("wx0000000000000000");
        config.wechatRedirectUri = config.apiHost + QStringLiteral("/wx-ok.html");
        config.signClientId = QString::fromStdString(keys.clientId);
        config.signSecret = QString::fromStdString(keys.secret);
        config.dmtpVerifyToken = QStringLiteral("WXYZ");
        AppConfig::setCurrent(config);
        PrinterLinksFixture::SetUp();
        // The installation's token, as the program presents it.
        printerLinks.verifyToken.reset();
        recreateViewModel();
    }

    void TearDown() override {
        PrinterLinksFixture::TearDown();
        AppConfig::setCurrent(savedConfig);
        sandbox.stop();
    }

    // Signs in through the sign-in dialog as a user would, and waits for the connections.
    void signInThroughTheDialog(QSignalSpy& finished) {
        vm->ShowLogin(QStringLiteral(""));
        ASSERT_EQ(dialogs.openCount(), 1);
        auto* dialog = qobject_cast<CustomDemoDialogViewModel*>(dialogs.requests().front().viewModel.data());
        ASSERT_NE(dialog, nullptr);
        QSignalSpy closeRequests(dialog, &CustomDemoDialogViewModel::RequestClose);
        dialog->setAccount(QStringLiteral("13800138000"));
        dialog->setPassword(QStringLiteral("123456"));
        ASSERT_TRUE(QCoro::waitFor(dialog->ok()->executeAsync()));
        // The window's host closes the dialog once its command is over.
        ASSERT_EQ(closeRequests.count(), 1);
        dialogs.close(closeRequests.front().at(1));
        QCoreApplication::processEvents();
        // A password-change dialog, if the service asks for one, is left at once.
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1 || dialogs.requests().size() == 2; }));
        if (dialogs.requests().size() == 2)
            dialogs.close(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    }

    ConfigStoreTestHome home;
    Pelmo::Sandbox::SandboxService sandbox;
    std::optional<AppConfig> savedConfig;
};

// The program's own scans folder (documents + "Pelmo" under the test's home) and standard output.
TEST_F(SignInThenConnect, AScanPushedAfterTheSignInLandsInTheDocumentsFolder) {
    printerLinks.filePlugin = {};
    recreateViewModel();
    pelmo::printersim::PrinterSimBehaviour behaviour;
    behaviour.verifyToken = "WXYZ";
    auto& printer = startPrinter("127.0.0.1", behaviour);
    startPrinter("127.0.0.2", behaviour);
    QSignalSpy finished(vm.get(), &Pelmo::ViewModels::MainViewModel::ConnectToServerFinished);
    LogCapture mainLog;

    ASSERT_NO_FATAL_FAILURE(signInThroughTheDialog(finished));

    ::testing::internal::CaptureStdout();
    SimPush push("a.pdf", "the scan", pelmo::dmtp::Metadata{{"k", "v"}});
    const auto status = push.small(printer);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1) << push.message();
    EXPECT_THAT(printed, ::testing::HasSubstr("Key=k,Value=v\n"));
    const QString stored = home.path() + QStringLiteral("/Documents/Pelmo/a.pdf");
    EXPECT_EQ(ConfigStoreTestHome::read(stored), QByteArray("the scan"));
    EXPECT_TRUE(waitUntil([&] { return mainLog.contains("[info] OnFileReceived: a.pdf\n"); }));
    EXPECT_TRUE(mainLog.contains("[info] OnFilePluginComplete: 文件传输完成\n"));
}

TEST_F(SignInThenConnect, TheSignedInUsersPrintersAreConnected) {
    pelmo::printersim::PrinterSimBehaviour behaviour;
    behaviour.verifyToken = "WXYZ";
    auto& first = startPrinter("127.0.0.1", behaviour);
    auto& second = startPrinter("127.0.0.2", behaviour);
    QSignalSpy finished(vm.get(), &Pelmo::ViewModels::MainViewModel::ConnectToServerFinished);

    ASSERT_NO_FATAL_FAILURE(signInThroughTheDialog(finished));
    EXPECT_TRUE(vm->isLogin());
    ASSERT_EQ(vm->clients().size(), 2u);
    for (auto* printer : {&first, &second}) {
        const SimRecord record = printer->Record();
        ASSERT_EQ(record.handshakes.size(), 1u);
        EXPECT_TRUE(record.handshakes[0].accepted);
        EXPECT_EQ(record.handshakes[0].metadata,
                  (pelmo::dmtp::Metadata{{"mrva", "a"}, {"UserId", "123456789012"}, {"UserName", "张三"}}));
    }
}

} // namespace
