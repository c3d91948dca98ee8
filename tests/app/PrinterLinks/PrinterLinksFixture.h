#pragma once

#include "PrinterSimulator.h"
#include "app/LogCapture.h"
#include "app/PrinterLinks/FilePluginTestSupport.h"
#include "app/ViewModels/MainViewModelFixture.h"

#include "dmtp/codec/texts/UiLanguage.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

// The main view model's printer links against printer simulators on loopback addresses. The
// simulators share one free port, which the view model's settings name in place of 7789.
class PrinterLinksFixture : public MainViewModelFixture {
protected:
    static constexpr const char* kToken = "abcd";

    void SetUp() override {
        pelmo::dmtp::SetUiLanguage(pelmo::dmtp::UiLanguage::English);
        ASSERT_TRUE(documents.isValid());
        port = 0;
        printerLinks.verifyToken = kToken;
        printerLinks.logger = dmtpLog.logger();
        printerLinks.filePlugin.saveFolder = [folder = scansFolder()] { return folder; };
        // The reconnection stays out of the way unless a test asks for it.
        printerLinks.pollingInterval = std::chrono::hours(1);
        MainViewModelFixture::SetUp();
    }

    void TearDown() override {
        MainViewModelFixture::TearDown();
        for (auto& [host, simulator] : printers)
            simulator->Stop();
    }

    std::filesystem::path scansFolder() const {
        return std::filesystem::path(documents.path().toStdString()) / "Pelmo";
    }

    // A printer on `host` at the shared port; the first one picks the port.
    pelmo::printersim::PrinterSimulator& startPrinter(const std::string& host,
                                                      pelmo::printersim::PrinterSimBehaviour behaviour = {}) {
        pelmo::printersim::PrinterSimOptions options;
        options.host = host;
        options.port = port;
        if (!behaviour.verifyToken)
            behaviour.verifyToken = kToken;
        options.behaviour = behaviour;
        auto simulator = std::make_unique<pelmo::printersim::PrinterSimulator>(std::move(options));
        EXPECT_TRUE(simulator->Start()) << simulator->LastError();
        port = simulator->Port();
        if (printerLinks.port != port) {
            printerLinks.port = port;
            // The view model takes its settings when it is made.
            recreateViewModel();
        }
        auto& added = *simulator;
        printers[host] = std::move(simulator);
        return added;
    }

    // A free port for hosts where nothing listens, when no printer picked one yet.
    void reservePort() { startPrinter("127.0.0.1").Stop(); }

    void recreateViewModel() {
        connects.reset();
        vm.reset();
        createViewModel();
    }

    static Pelmo::Models::PrinterItem printer(const QString& address) {
        Pelmo::Models::PrinterItem item;
        item.printerIP = address;
        return item;
    }

    void storeSignIn(qint64 userId, const QString& name, const QString& printerIP,
                     std::optional<std::vector<Pelmo::Models::PrinterItem>> printers = std::nullopt) {
        Pelmo::Models::MorvaClientLoginResultVo result;
        result.userId = userId;
        result.name = name;
        result.printerIP = printerIP;
        result.printers = std::move(printers);
        signInState->loginResult = result;
    }

    void connect() { QCoro::waitFor(vm->ConnectToServerTask()); }

    // Runs the event loop until `done` holds; false when it still does not after `limit`.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        QDeadlineTimer deadline(limit);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    static std::string hostOf(const std::shared_ptr<pelmo::dmtp::TcpDmtpClient>& client) {
        const auto config = client->Config();
        return config && config->RemoteIPHost ? config->RemoteIPHost->Host() : std::string();
    }

    QTemporaryDir documents;
    CapturedLogger dmtpLog;
    std::uint16_t port = 0;
    std::map<std::string, std::unique_ptr<pelmo::printersim::PrinterSimulator>> printers;
};
