#pragma once

#include "Mvvm/MessageBus.h"
#include "PrinterLinks/DmtpClientSet.h"
#include "Services/API.h"
#include "Services/SignInState.h"
#include "ViewModels/MainViewModel.h"
#include "support/Mvvm/NoticeRecorder.h"
#include "support/Mvvm/ScriptedDialogHost.h"
#include "support/Platform/FakeNetworkInterfaceProvider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QSignalSpy>

#include <QCoroTask>

#include <memory>

// The overlay title of the sign-in dialog.
inline const QString kSignInTitle = QStringLiteral("请登录");

// A main view model wired to fakes: fixture interfaces, a dialog host the test answers, a
// notice recorder, a private bus and a sign-in state of the test's own, which is also the
// REST client's identity.
class MainViewModelFixture : public ::testing::Test {
public:
    using Interface = Pelmo::Platform::NetworkInterfaceInfo;

    static Interface iface(const QString& name, bool up, const QStringList& addresses,
                           const QString& description = {}) {
        Interface info;
        info.name = name;
        info.description = description.isEmpty() ? name : description;
        info.isUp = up;
        for (const QString& address : addresses)
            info.ipv4Addresses.append(QHostAddress(address));
        return info;
    }

    static Interface workingLan() {
        return iface(QStringLiteral("en0"), true, {QStringLiteral("192.168.1.5")});
    }

protected:
    void SetUp() override {
        Pelmo::Services::API::setIdentity(signInState);
        network->setInterfaces({workingLan()});
        createViewModel();
    }

    void TearDown() override {
        // A dialog left open would keep its sign-in suspended past the test.
        if (dialogs.openCount() > 0)
            dialogs.close(std::nullopt);
        connects.reset();
        vm.reset();
        clientSet->disposeAll();
        flushDeletes();
        Pelmo::Services::API::setIdentity(nullptr);
    }

    void createViewModel() {
        Pelmo::ViewModels::MainViewModel::Dependencies dependencies;
        dependencies.network = network;
        dependencies.osDescription = [] { return QStringLiteral("Linux Test OS Unix 6.1"); };
        dependencies.bus = &bus;
        dependencies.clients = clientSet;
        dependencies.printerLinks = printerLinks;
        dependencies.signIn = signInState;
        vm = std::make_unique<Pelmo::ViewModels::MainViewModel>(std::move(dependencies));
        vm->setNotificationManager(&notices);
        vm->setDialogHost(&dialogs);
        connects = std::make_unique<QSignalSpy>(vm.get(),
                                                &Pelmo::ViewModels::MainViewModel::ConnectToServerRequested);
    }

    // Signs in through the dialog, as a successful sign-in dialog would leave things.
    void signIn(std::optional<bool> resetPwd = std::nullopt) {
        Pelmo::Models::MorvaClientLoginResultVo result;
        result.userId = 7;
        result.resetPwd = resetPwd;
        signInState->loginResult = result;
        dialogs.answerImmediately(QVariant(true));
        QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("")));
        dialogs.answerImmediately(std::nullopt);
        ASSERT_TRUE(vm->isLogin());
    }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    Pelmo::Mvvm::MessageBus bus;
    std::shared_ptr<Pelmo::Services::SignInState> signInState =
        std::make_shared<Pelmo::Services::SignInState>();
    // The view model's printer links, kept apart from the process's.
    std::shared_ptr<Pelmo::PrinterLinks::DmtpClientSet> clientSet =
        std::make_shared<Pelmo::PrinterLinks::DmtpClientSet>();
    Pelmo::PrinterLinks::PrinterLinkSettings printerLinks;
    std::shared_ptr<Pelmo::Platform::FakeNetworkInterfaceProvider> network =
        std::make_shared<Pelmo::Platform::FakeNetworkInterfaceProvider>();
    Pelmo::Mvvm::NoticeRecorder notices;
    Pelmo::Mvvm::ScriptedDialogHost dialogs;
    std::unique_ptr<Pelmo::ViewModels::MainViewModel> vm;
    std::unique_ptr<QSignalSpy> connects;
};
