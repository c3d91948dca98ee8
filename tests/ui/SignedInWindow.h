#pragma once

#include "Core/WindowShell.h"
#include "SandboxConfig.h"
#include "SandboxService.h"
#include "Services/API.h"
#include "Services/ApiHttpClient.h"
#include "Services/AppConfig.h"
#include "Services/SignInState.h"
#include "ViewModels/MainViewModel.h"
#include "support/Platform/FakeNetworkInterfaceProvider.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace Pelmo::UiTests {

// Every warning that a layout or script reports while a test runs. Messages of other sources
// (platform plugins, the network) are passed on and not recorded.
class QmlWarningRecorder {
public:
    QmlWarningRecorder() {
        current() = this;
        previous_ = qInstallMessageHandler(&QmlWarningRecorder::handle);
    }
    ~QmlWarningRecorder() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QmlWarningRecorder(const QmlWarningRecorder&) = delete;
    QmlWarningRecorder& operator=(const QmlWarningRecorder&) = delete;

    const QStringList& warnings() const { return warnings_; }

private:
    static QmlWarningRecorder*& current() {
        static QmlWarningRecorder* recorder = nullptr;
        return recorder;
    }

    static bool fromLayouts(const QMessageLogContext& context, const QString& message) {
        const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
        return category.startsWith("qml") || category.startsWith("js") || category.startsWith("qt.qml") ||
               message.contains(QLatin1String(".qml:")) || message.contains(QLatin1String("qrc:/"));
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QmlWarningRecorder* recorder = current();
        if (recorder && type != QtDebugMsg && type != QtInfoMsg && fromLayouts(context, message))
            recorder->warnings_.append(message);
        if (recorder && recorder->previous_)
            recorder->previous_(type, context, message);
    }

    QtMessageHandler previous_ = nullptr;
    QStringList warnings_;
};

// The real main window with the real main view model and its real pages, signed in against
// the in-process sandbox service as "tok-1" (an account result without printers, so no
// printer link is opened), unless a test keeps the sign-in dialog open. Pages are shown
// through the main view model as the menu does.
class SignedInWindow : public ::testing::Test {
protected:
    explicit SignedInWindow(bool signInAtStart = true) : signInAtStart_(signInAtStart) {}

    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        // Qt 6.4's scene graph keeps the textures of the windows' images in a cycle that its
        // software render loop never frees; LeakSanitizer ignores what the windows allocate.
        __lsan_disable();
#endif
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        ASSERT_TRUE(sandbox.start());
        const QString configPath = home.filePath(QStringLiteral("pelmo.json"));
        ASSERT_TRUE(Sandbox::writeClientConfiguration(configPath.toStdString(), sandbox.address()));
        auto loaded = Services::AppConfig::load(configPath);
        ASSERT_TRUE(loaded.config) << loaded.error.toStdString();
        Services::AppConfig::setCurrent(std::move(loaded.config));
        Services::API::setIdentity(signInState);

        Platform::NetworkInterfaceInfo lan;
        lan.name = QStringLiteral("eth0");
        lan.isUp = true;
        // A documentation address, never connected to: it only passes the network check.
        lan.ipv4Addresses = {QHostAddress(QStringLiteral("192.0.2.10"))};
        shell = std::make_unique<WindowShell>(WindowShell::Options{
            .mainViewModel =
                [lan, state = signInState](QObject* parent) {
                    return new ViewModels::MainViewModel(
                        {.network = std::make_shared<Platform::FakeNetworkInterfaceProvider>(QList{lan}),
                         .signIn = state},
                        parent);
                },
            .trayAvailable = [] { return false; },
            .quit = [this] { ++quits; },
            .handOverDelay = std::chrono::milliseconds(0)});
        ASSERT_TRUE(shell->start());
        shell->splash()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->mainWindow() != nullptr; }, 5000));
        window = shell->mainWindow();
        model = qobject_cast<ViewModels::MainViewModel*>(window->property("viewModel").value<QObject*>());
        ASSERT_NE(model, nullptr);
        mainView = window->property("mainView").value<QQuickItem*>();
        ASSERT_NE(mainView, nullptr);
        if (signInAtStart_) {
            ASSERT_NO_FATAL_FAILURE(signIn());
        }
    }

    // A layout that reports a warning has a broken binding somewhere: every test fails on one.
    void TearDown() override {
        EXPECT_TRUE(qmlWarnings.warnings().isEmpty())
            << qmlWarnings.warnings().join(QLatin1Char('\n')).toStdString();
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closing the client's idle connections lets the sandbox's workers end at once.
        Services::ApiHttpClient::manager().clearConnectionCache();
        sandbox.stop();
        Services::AppConfig::setCurrent(std::nullopt);
        Services::API::setIdentity(nullptr);
#ifdef __SANITIZE_ADDRESS__
        __lsan_enable();
#endif
    }

    void waitForSignInDialog() {
        QObject* overlay = dialogHost();
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->property("isModalOpen").toBool(); }, 5000));
    }

    // The sign-in dialog the main view opens at its first load, ended as a finished sign-in.
    void signIn() {
        ASSERT_NO_FATAL_FAILURE(waitForSignInDialog());
        QObject* overlay = dialogHost();
        QObject* dialog = overlay->property("viewModel").value<QObject*>();
        ASSERT_NE(dialog, nullptr);
        Models::MorvaClientLoginResultVo result;
        result.userId = 123456789012;
        result.token = QStringLiteral("tok-1");
        result.name = QStringLiteral("张三");
        result.dept = QStringLiteral("研发");
        result.companyName = QStringLiteral("甲公司");
        signInState->loginResult = result;
        QMetaObject::invokeMethod(dialog, "RequestClose", Q_ARG(QObject*, dialog),
                                  Q_ARG(QVariant, QVariant(true)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model->isLogin() && !overlay->property("isModalOpen").toBool(); }, 5000));
    }

    QObject* dialogHost() const {
        return window->property("dialogHost").value<QObject*>();
    }
    QObject* pageHost() const {
        return mainView->property("pageHost").value<QObject*>();
    }
    QObject* toastManager() const {
        return mainView->property("toastManager").value<QObject*>();
    }
    QQuickItem* pageView() const {
        return pageHost()->property("view").value<QQuickItem*>();
    }

    // Shows the page of a menu key and waits until its view is built for its view model.
    void showPage(const QString& key) {
        model->OnRequestNavigation(key);
        QObject* page = model->content();
        ASSERT_NE(page, nullptr) << key.toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pageView() && pageView()->property("viewModel").value<QObject*>() == page; }, 5000))
            << key.toStdString();
    }

    // Clicks the window's theme toggle until the theme shows `variant` (0 system, 1 light, 2 dark).
    void setThemeVariant(int variant) {
        QObject* toggle = window->findChild<QObject*>(QStringLiteral("themeToggle"));
        ASSERT_NE(toggle, nullptr);
        for (int i = 0; i < 3 && toggle->property("variant").toInt() != variant; ++i)
            QMetaObject::invokeMethod(toggle, "clicked");
        ASSERT_EQ(toggle->property("variant").toInt(), variant);
    }

    QStringList toastTexts() const {
        QStringList texts;
        for (const QVariant& item : toastManager()->property("items").toList())
            texts.append(item.toMap().value(QStringLiteral("text")).toString());
        return texts;
    }

    QmlWarningRecorder qmlWarnings;
    QTemporaryDir home;
    Sandbox::SandboxService sandbox;
    std::shared_ptr<Services::SignInState> signInState = std::make_shared<Services::SignInState>();
    std::unique_ptr<WindowShell> shell;
    QQuickWindow* window = nullptr;
    ViewModels::MainViewModel* model = nullptr;
    QQuickItem* mainView = nullptr;
    int quits = 0;

private:
    bool signInAtStart_;
};

} // namespace Pelmo::UiTests
